// SOAP answers of the knowledge server as the client reads them: the response of an action with
// its parameters, read as it arrives in pieces with its record buffer decoded from base64 as it
// comes, that buffer checked as the client checks it before anything reads it and its records
// aligned where they lie, the contents a flush sent left out of it as a flush's answer is read
// (a sound buffer stays sound), a flush's answer kept as it came with its records' identifiers
// read without parsing it, and a fault with its detail.
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/soap/soap_reply.h"
#include "kbclient/src/answer_contents.h"
#include "kbclient/src/persist_buffer.h"
#include "platform/net/http_answer.h"

namespace {

/// Keeps the decoded bytes in a block of the memory manager, as the client does.
class Block final : public zelvo::zio::SoapBytesSink {
 public:
  ~Block() { ZGetMemMgr()->Free(data); }
  HRESULT Begin(bool) override { return S_OK; }
  HRESULT Write(std::span<const uint8_t> bytes) override {
    if (bytes.size() > UINT32_MAX - size) return E_OUTOFMEMORY;
    auto* grown = static_cast<BYTE*>(ZGetMemMgr()->ReAlloc(data, size + bytes.size()));
    if (!grown) return E_OUTOFMEMORY;
    data = grown;
    memcpy(data + size, bytes.data(), bytes.size());
    size += static_cast<uint32_t>(bytes.size());
    return S_OK;
  }
  HRESULT End() override { return S_OK; }

  BYTE* data = nullptr;
  uint32_t size = 0;
};

/// The filter's output in a vector.
class Filtered final : public zelvo::zio::ZAnswerOutput {
 public:
  HRESULT Append(std::span<const uint8_t> more) override {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return S_OK;
  }
  uint8_t* Written() override { return bytes.data(); }
  size_t Size() const override { return bytes.size(); }

  std::vector<uint8_t> bytes;
};

/// The buffer through the filter of a flush's answer, cut at cut, with the first record's own
/// content (read where a record without text parts has it) as the content sent: a sound buffer
/// must come out sound.
void FilterAnswer(const BYTE* data, uint32_t size, size_t cut) {
  std::vector<ZSentContent> sent;
  const size_t header_at = sizeof(uint32_t);
  if (size >= header_at + sizeof(ZPERSIST)) {
    ZPERSIST header;
    memcpy(&header, data + header_at, sizeof header);
    const size_t content_at = header_at + sizeof header;
    const size_t length = std::min<size_t>(header.ContentLen, size - content_at);
    sent.push_back({header.Id, {data + content_at, length}});
  }
  zelvo::zio::ZAnswerContentFilter filter(std::move(sent));
  Filtered out;
  cut = std::min<size_t>(cut, size);
  if (FAILED(filter.Write({data, cut}, &out)) || FAILED(filter.Write({data + cut, size - cut}, &out))) return;
  if (SUCCEEDED(ZPersistBufferCheck(data, size)) &&
      FAILED(ZPersistBufferCheck(out.bytes.data(), static_cast<uint32_t>(out.bytes.size())))) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvo::zio;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  {
    // Cut where the first byte says, as a network read may cut it.
    const size_t cut = size ? data[0] % (size + 1) : 0;
    Block block;
    SoapReplyReader reader(u"ReadObjects");
    reader.DecodeInto(u"return", &block);
    SoapResponse response;
    HRESULT hr = reader.Feed(text.substr(0, cut));
    if (SUCCEEDED(hr)) hr = reader.Feed(text.substr(cut));
    if (SUCCEEDED(hr)) hr = reader.Finish(&response);
    if (SUCCEEDED(hr)) FilterAnswer(block.data, block.size, cut);
    if (SUCCEEDED(hr) && SUCCEEDED(ZPersistBufferCheck(block.data, block.size))) {
      ComPtr<IEnumZPERSIST> records;
      BYTE* taken = block.data;
      block.data = nullptr;
      if (SUCCEEDED(ZPersistBufferToEnumTaking(taken, block.size, ZGetMemMgr(), records.Out())) && records) {
        PZPERSIST record = nullptr;
        while (records->Next(1, &record, nullptr) == S_OK) (void)ZPersistWireSize(record);
      }
    }
  }
  {
    // A flush's answer kept as it came: the record buffer found in its text without parsing
    // it, and the identifiers of its records read from their headers alone.
    std::string_view records;
    bool found = false;
    if (FindPlainElementText(text, "return", &records)) {
      ZID id{};
      if (size >= sizeof id) memcpy(&id, data + size - sizeof id, sizeof id);
      (void)ZPersistBase64FindAny(records, {id}, &found);
    }
  }
  auto bytes = std::make_shared<const std::string>(text);
  ComPtr<IStream> stream;
  if (FAILED(zelvo::net::CreateReadOnlyStream(bytes, stream.Out()))) return 0;
  SoapFault fault;
  (void)ReadSoapFault(stream.Get(), &fault);
  return 0;
}
