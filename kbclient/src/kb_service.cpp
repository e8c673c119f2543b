/*
 * Runs each service action as one SOAP exchange: a public method writes its parameters into an
 * envelope, Call sends it and has Reply read the answer, and a Take method turns the named
 * parameter into the caller's type. Record bytes do not pass through the response object;
 * BufferSink gathers them as they are decoded, and they are checked before they are handed out.
 * The transport's client error is the shared state: the failing step sets it, and Done clears it
 * only on success, so values must be taken before Done. ReadFlushAnswer runs the same reader over
 * an answer kept by Flush, without the transport.
 */
#include "kbclient/src/kb_service.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/soap/soap_reply.h"
#include "kbclient/src/answer_contents.h"
#include "platform/com/bstr.h"

namespace zelvo::zio {

namespace {

// The header line brings its own line end: the action Flush gives SOAPAction: "#Flush" followed by
// carriage return and line feed.
std::string ActionLine(const char* action) { return std::string("SOAPAction: \"#") + action + "\"\r\n"; }

/// An out-parameter block: every pointer must be given.
template <class... P>
bool AllGiven(P*... pointers) {
  return (... && (pointers != nullptr));
}

}  // namespace

/// A record buffer decoded straight into one block of the memory manager as the answer is
/// read, so that the answer is never held whole as text; grown as bytes come, trimmed at the
/// end. With the contents a flush sent, a record that carries one of them back comes without
/// it (ZAnswerContentFilter).
///
/// A buffer whose size the answer did not give, once past kPieceBytes, is gathered in pieces
/// and joined into one block at the end: growing one block would copy it again at every
/// step, each copy under the allocator's lock of the thread that reads, which another thread
/// freeing memory of that thread's then waits for.
class CZKnowledgeBaseService::BufferSink final : public SoapBytesSink, private ZAnswerOutput {
 public:
  // Without sent contents the filter is empty, which sends bytes straight to Append and lets
  // MakeRoom gather them in pieces.
  explicit BufferSink(std::vector<ZSentContent> sent = {}) : filter_(std::move(sent)) {}
  // Frees whatever Take did not hand over, so an answer abandoned halfway leaves no blocks behind.
  ~BufferSink() { Drop(); }

  /// Drops what came; body_bytes is what the answer's body holds when known (0 when not): its
  /// parameter decodes to less.
  void Restart(uint64_t body_bytes) {
    Drop();
    // Four Base64 characters give three bytes, and the 3 added covers the remainder of the
    // division: a body of 4000 bytes gives 3003. An unknown length gives 3, which practically any
    // record buffer passes, so the next growth may go to pieces. Dividing first keeps the product
    // within range.
    expected_ = body_bytes / 4 * 3 + 3;
    filter_.Restart();
  }

  HRESULT Begin(bool) override { return S_OK; }
  HRESULT Write(std::span<const uint8_t> bytes) override {
    // The filter gets this sink as its output, so what it lets through comes back by way of
    // Append.
    return filter_.empty() ? Append(bytes) : filter_.Write(bytes, this);
  }
  // Nothing is finished here: joining and trimming wait for Take, which runs once the whole answer
  // has been read.
  HRESULT End() override { return S_OK; }

  /// Hands the bytes over as a buffer the caller frees through the memory manager (the empty
  /// buffer when none came).
  HRESULT Take(ZBuffer* out) {
    *out = ZBuffer();
    if (Size() == 0) return S_OK;
    // The pieces must become one block before size_ is used below, since until then size_ counts
    // the last block alone. After Join the capacity equals the size, so the trimming is skipped.
    if (!pieces_.empty()) {
      HRESULT hr = Join();
      if (FAILED(hr)) return hr;
    }
    if (size_ < capacity_) {
      // A shrink that fails is no error: data_ stays the larger block, and the size reported is
      // still the number of bytes that came.
      if (auto* trimmed = static_cast<BYTE*>(ZGetMemMgr()->ReAlloc(data_, size_))) data_ = trimmed;
    }
    // The cast loses nothing, because Append refuses bytes that would take the total past
    // UINT32_MAX.
    out->size = static_cast<uint32_t>(size_);
    out->data = data_;
    // The block now belongs to the caller; without this the destructor would free it a second
    // time.
    data_ = nullptr;
    size_ = capacity_ = 0;
    return S_OK;
  }

 private:
  // One mebibyte: the size at which a block stops growing and the size of the blocks that follow
  // it.
  static constexpr size_t kPieceBytes = size_t{1} << 20;

  struct Piece {
    BYTE* data;
    size_t size;
  };

  void Drop() {
    ZGetMemMgr()->Free(data_);
    for (const Piece& piece : pieces_) ZGetMemMgr()->Free(piece.data);
    pieces_.clear();
    data_ = nullptr;
    size_ = capacity_ = in_pieces_ = 0;
  }

  /// The pieces and the last block as one block.
  HRESULT Join() {
    const size_t total = in_pieces_ + size_;
    auto* joined = static_cast<BYTE*>(ZGetMemMgr()->Alloc(total));
    // Nothing has been freed or moved yet, so on failure the pieces and the last block stay in
    // place for Drop.
    if (!joined) return E_OUTOFMEMORY;
    size_t at = 0;
    for (const Piece& piece : pieces_) {
      memcpy(joined + at, piece.data, piece.size);
      at += piece.size;
      // Each piece goes as soon as it is copied, so memory use falls during the join. The pointers
      // in pieces_ are stale from here until the clear below, so no return may come between.
      ZGetMemMgr()->Free(piece.data);
    }
    pieces_.clear();
    // The current block holds the newest bytes and goes last. With two pieces of 1048576 bytes and
    // 100 bytes here, it is copied to offset 2097152 of a block of 2097252.
    memcpy(joined + at, data_, size_);
    ZGetMemMgr()->Free(data_);
    data_ = joined;
    size_ = capacity_ = total;
    in_pieces_ = 0;
    return S_OK;
  }

  // ZAnswerOutput (a filter reads back what it wrote: its buffer stays one block)
  uint8_t* Written() override { return data_; }
  // The bytes of the whole buffer; size_ alone is the fill of the current block, and the two
  // differ once pieces exist.
  size_t Size() const override { return in_pieces_ + size_; }
  HRESULT Append(std::span<const uint8_t> bytes) override {
    if (bytes.empty()) return S_OK;
    // Subtracting avoids an overflow that adding could bring, as Size() stays within UINT32_MAX.
    // With 4294967290 bytes held, 5 more fit and 6 are refused. The limit comes from the 32-bit
    // size of ZBuffer.
    if (bytes.size() > UINT32_MAX - Size()) return ZE_RECORD_CORRUPT;
    // A span may straddle two blocks, and MakeRoom may give less than was asked for. With 10 bytes
    // free and 30 given, 10 are copied, MakeRoom is called, and the other 20 follow in the next
    // rounds.
    while (!bytes.empty()) {
      if (size_ == capacity_) {
        HRESULT hr = MakeRoom(bytes.size());
        if (FAILED(hr)) return hr;
      }
      const size_t take = std::min(bytes.size(), capacity_ - size_);
      memcpy(data_ + size_, bytes.data(), take);
      size_ += take;
      bytes = bytes.subspan(take);
    }
    return S_OK;
  }

  /// Room after a full block for more bytes: the block grows to hold them; or, where the
  /// buffer is gathered in pieces (no filter reads it back, and its size was not given or is
  /// passed), a block grows to kPieceBytes at most and then becomes a piece, and a new block
  /// of kPieceBytes starts.
  HRESULT MakeRoom(size_t more) {
    // Judged anew at each call. A buffer within its expected size stays one block, and so does one
    // with a filter, since Written can show only data_.
    const bool in_pieces = filter_.empty() && Size() >= expected_;
    // The first block may be larger than kPieceBytes when a large span came first; it becomes a
    // piece as it is.
    if (in_pieces && capacity_ >= kPieceBytes) {
      // The new block is allocated before any member changes, so a failure leaves the buffer
      // consistent.
      auto* block = static_cast<BYTE*>(ZGetMemMgr()->Alloc(kPieceBytes));
      if (!block) return E_OUTOFMEMORY;
      pieces_.push_back({data_, size_});
      in_pieces_ += size_;
      data_ = block;
      size_ = 0;
      capacity_ = kPieceBytes;
      return S_OK;
    }
    // Growing by at least a quarter keeps the number of copies low: a full block of 8000 bytes
    // that needs 100 more becomes 10000, not 8100.
    size_t capacity = std::max<size_t>(size_ + more, capacity_ + capacity_ / 4);
    // The first block takes the whole expected size at once, so an answer of known length normally
    // needs no growth: a body of 400000 bytes starts with 300003.
    if (!data_ && expected_ >= size_ + more) capacity = expected_;
    // When in_pieces holds here, capacity_ is below kPieceBytes, so the capped size is still
    // larger than the present one and Append moves on.
    if (in_pieces) capacity = std::min(capacity, kPieceBytes);
    // The upper bound cannot cut into what is needed, since Append has already checked that size_
    // + more fits in 32 bits.
    capacity = std::min<size_t>(std::max<size_t>(capacity, 4096), UINT32_MAX);
    auto* grown = static_cast<BYTE*>(ZGetMemMgr()->ReAlloc(data_, capacity));
    // data_ and capacity_ are still those of the old block, which Drop will free.
    if (!grown) return E_OUTOFMEMORY;
    data_ = grown;
    capacity_ = capacity;
    return S_OK;
  }

  ZAnswerContentFilter filter_;
  // The block being filled, owned until Take hands it out; once there are pieces it holds just the
  // end of the buffer.
  BYTE* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // An upper estimate of the decoded size, made from the length of the body; it steers allocation
  // and is not a limit.
  size_t expected_ = 0;
  /// Full blocks before data_, in order, and the bytes they hold.
  std::vector<Piece> pieces_;
  size_t in_pieces_ = 0;
};

/// The reader of one action's answer: fed as the answer arrives (the transport's reply sink),
/// or from the body the transport kept.
class CZKnowledgeBaseService::Reply final : public ReplySink {
 public:
  /// With keep, an answer whose length is given and at most kKeptAnswerBytes is kept there as
  /// it comes instead (Kept): the transport hands no more than the length given.
  Reply(std::u16string_view action, BufferSink* buffer, std::string* keep = nullptr)
      : action_(action), buffer_(buffer), keep_(keep) {}

  // Chooses between keeping and reading, and sets the state up anew, so a second Start drops what
  // came after the first.
  void Start(uint64_t announced_bytes) override {
    // An unknown length, given as 0, is read and not kept, because its size could not be bounded.
    // Exactly 8388608 bytes are still kept; one more is read as it comes.
    kept_ = keep_ && announced_bytes > 0 && announced_bytes <= kKeptAnswerBytes;
    // The string is emptied even when this answer will not be kept, so text of an earlier answer
    // cannot be taken for it.
    if (keep_) {
      keep_->clear();
      if (kept_) keep_->reserve(announced_bytes);
    }
    // No reader exists for a kept answer, so Finish must not be called on it; Call tests Kept
    // first.
    if (kept_) return;
    reader_ = std::make_unique<SoapReplyReader>(action_);
    result_ = S_OK;
    if (!buffer_) return;
    buffer_->Restart(announced_bytes);
    // The target has to be named before the first Feed, as decoding happens while the bytes pass
    // through the reader.
    reader_->DecodeInto(u"return", buffer_);
  }
  void Take(std::string_view bytes) override {
    if (kept_) {
      keep_->append(bytes);
    } else if (SUCCEEDED(result_)) {
      // After the first failure later bytes are ignored, and Finish returns that failure.
      result_ = reader_->Feed(bytes);
    }
  }
  /// Whether the answer was kept whole (nothing was read).
  bool Kept() const { return kept_; }
  HRESULT Finish(SoapResponse* response) { return FAILED(result_) ? result_ : reader_->Finish(response); }
  /// Reads the whole body from stream instead (a body the transport held whole is read, not
  /// kept).
  HRESULT ReadFrom(IStream* stream, SoapResponse* response) {
    // With keep_ gone, Start is certain to make the reader that is passed on below.
    keep_ = nullptr;
    STATSTG stat{};
    // A stream that cannot tell its size counts as one of unknown length, which affects how the
    // buffer grows and not what is read.
    Start(SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) ? stat.cbSize.QuadPart : 0);
    return ReadSoapReply(stream, reader_.get(), response);
  }

 private:
  std::u16string action_;
  BufferSink* buffer_;
  std::string* keep_;
  bool kept_ = false;
  std::unique_ptr<SoapReplyReader> reader_;
  HRESULT result_ = S_OK;
};

HRESULT CZKnowledgeBaseService::Call(SoapRequestWriter& writer, const char* action, SendPolicy policy,
                                     SoapResponse* response, BufferSink* buffer, std::string* keep,
                                     bool* kept) {
  transport_.Reset();
  // The envelope goes out in its parts: a buffer parameter is encoded as it is sent.
  HRESULT hr = writer.Finish(&transport_.body());
  if (FAILED(hr)) {
    // A failure at this point means that nothing has been sent.
    transport_.SetClientError(kSoapErrorGenerate);
    return hr;
  }
  std::u16string name;
  // Widening character by character is enough because the action names are plain ASCII.
  for (const char* c = action; *c; ++c) name.push_back(static_cast<char16_t>(*c));
  Reply reply(name, buffer, keep);
  transport_.SetReplySink(&reply);
  hr = transport_.SendRequest(ActionLine(action), policy);
  // The sink is a local object, so the transport must let go of it on success and failure alike
  // before this method returns.
  transport_.SetReplySink(nullptr);
  transport_.body().clear();
  if (FAILED(hr)) return hr;
  // A streamed answer has already passed through reply and needs only finishing; otherwise the
  // transport holds the body, and it is read now.
  if (transport_.reply_streamed()) {
    // This can be true only when keep was given, so a caller that passes keep must pass kept as
    // well. The response stays empty then.
    if (reply.Kept()) {
      *kept = true;
      return S_OK;
    }
    hr = reply.Finish(response);
  } else {
    ComPtr<IStream> stream;
    hr = transport_.GetReadStream(stream.Out());
    if (FAILED(hr)) {
      transport_.SetClientError(kSoapErrorRead);
      return hr;
    }
    hr = reply.ReadFrom(stream.Get(), response);
  }
  // Both ways of reading end here, so a malformed answer gives the same client error whether it
  // was streamed or held.
  if (FAILED(hr)) {
    transport_.SetClientError(kSoapErrorParse);
    return hr;
  }
  return S_OK;
}

HRESULT CZKnowledgeBaseService::CallForBuffer(SoapRequestWriter& writer, const char* action,
                                              SendPolicy policy, ZBuffer* result,
                                              std::vector<ZSentContent> sent, std::string* keep) {
  *result = ZBuffer();
  // Cleared before the call, so that a request that fails before its answer starts leaves no older
  // text.
  if (keep) keep->clear();
  SoapResponse response;
  BufferSink buffer(std::move(sent));
  bool kept = false;
  HRESULT hr = Call(writer, action, policy, &response, &buffer, keep, &kept);
  // A kept answer has no parameters to take yet: *result stays empty and the record check is left
  // to ReadFlushAnswer.
  if (SUCCEEDED(hr) && !kept) hr = TakeBuffer(response, u"return", &buffer, result);
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::CallForString(SoapRequestWriter& writer, const char* action, SendPolicy policy,
                                              BSTR* result) {
  SoapResponse response;
  HRESULT hr = Call(writer, action, policy, &response);
  // TakeString is what sets *result, so a failed Call leaves it as the caller had it.
  if (SUCCEEDED(hr)) hr = TakeString(response, u"return", result);
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::Done(HRESULT hr) {
  // A failure passes through untouched, which preserves the client error set by the step that
  // failed.
  if (SUCCEEDED(hr)) transport_.SetClientError(kSoapErrorNone);
  return hr;
}

HRESULT CZKnowledgeBaseService::TakeBuffer(const SoapResponse& response, std::u16string_view name, BufferSink* sink,
                                           ZBuffer* out) {
  bool unreadable = false;
  const HRESULT hr = TakeCheckedBuffer(response, name, sink, out, &unreadable);
  // Running out of memory is not marked unreadable, so it does not appear as a parse error.
  if (unreadable) transport_.SetClientError(kSoapErrorParse);
  return hr;
}

HRESULT CZKnowledgeBaseService::TakeCheckedBuffer(const SoapResponse& response, std::u16string_view name,
                                                  BufferSink* sink, ZBuffer* out, bool* unreadable) {
  *out = ZBuffer();
  // The response tells whether the parameter was there and the sink holds its bytes: a missing
  // parameter is an error, while a present one without bytes can give an empty buffer.
  if (!response.Find(name)) {
    *unreadable = true;
    return E_FAIL;
  }
  ZBuffer taken;
  HRESULT hr = sink->Take(&taken);
  if (FAILED(hr)) return hr;
  // After Take the block belongs to this method, so a buffer that fails the check has to be freed
  // here.
  if (FAILED(ZPersistBufferCheck(taken.data, taken.size))) {
    ZGetMemMgr()->Free(taken.data);
    *unreadable = true;
    return ZE_RECORD_CORRUPT;
  }
  *out = taken;
  return S_OK;
}

HRESULT CZKnowledgeBaseService::TakeString(const SoapResponse& response, std::u16string_view name, BSTR* out) {
  *out = nullptr;
  const SoapValue* value = response.Find(name);
  if (!value) {
    transport_.SetClientError(kSoapErrorParse);
    return E_FAIL;
  }
  // A nil value succeeds with a null string, whereas an empty one gets an allocated string of
  // length zero.
  if (value->nil) return S_OK;
  *out = SysAllocStringLen(value->text.data(), static_cast<UINT>(value->text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CZKnowledgeBaseService::TakeInt(const SoapResponse& response, std::u16string_view name, int64_t min,
                                        int64_t max, int64_t* out) {
  const SoapValue* value = response.Find(name);
  bool ok = value && !value->nil;
  int64_t number = 0;
  if (ok) {
    std::u16string_view text = value->text;
    // White space is accepted around the number but not within it: " 42 " gives 42, while "4 2"
    // fails at the blank.
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\n' || text.front() == u'\r'))
      text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\n' || text.back() == u'\r'))
      text.remove_suffix(1);
    bool negative = false;
    // One sign is taken at most: "+7" gives 7, "--7" fails at the second sign, and a sign alone
    // fails because no digits are left.
    if (!text.empty() && (text.front() == u'-' || text.front() == u'+')) {
      negative = text.front() == u'-';
      text.remove_prefix(1);
    }
    ok = !text.empty() && text.size() <= 11;
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') {
        ok = false;
        break;
      }
      number = number * 10 + (c - u'0');
    }
    if (negative) number = -number;
    // Callers pass the range of their own type, so their later casts keep the value: Version
    // refuses -1 and accepts 3000000000, which SearchCount refuses.
    ok = ok && number >= min && number <= max;
  }
  if (!ok) {
    transport_.SetClientError(kSoapErrorParse);
    return E_FAIL;
  }
  *out = number;
  return S_OK;
}

HRESULT CZKnowledgeBaseService::Flush(BSTR state, const ZBufferParts& create_objects, ZBuffer update_objects,
                                      ZBuffer destroy_objects, ZBuffer sort_objects, ZBuffer* result,
                                      std::string* keep) {
  // Checked before sending, so the server makes no changes whose answer would have nowhere to go.
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "Flush");
  writer.AddString("State", state);
  // Buffers are encoded while the request is being sent, so the data behind the spans and the
  // three buffers below must stay valid until the call returns.
  writer.AddBase64("CreateObjects", create_objects.spans);
  writer.AddBase64("UpdateObjects", update_objects.data, update_objects.size);
  writer.AddBase64("DestroyObjects", destroy_objects.data, destroy_objects.size);
  writer.AddBase64("SortObjects", sort_objects.data, sort_objects.size);
  // The answer carries the created records back: a content sent from its object is not taken
  // in again (applying the record keeps the object's).
  return CallForBuffer(writer, "Flush", SendPolicy::kChangesData, result, create_objects.contents, keep);
}

bool CZKnowledgeBaseService::KeptAnswerRecords(std::string_view kept, std::string_view* base64) {
  return FindPlainElementText(kept, "return", base64);
}

HRESULT CZKnowledgeBaseService::ReadFlushAnswer(std::string_view kept, std::vector<ZSentContent> sent,
                                                ZBuffer* result) {
  *result = ZBuffer();
  BufferSink buffer(std::move(sent));
  // No keep is passed, so the answer is read this time whatever its length.
  Reply reply(u"Flush", &buffer);
  // The same three steps as when an answer arrives: Start with the length, the bytes, then Finish.
  // Knowing the length lets the sink allocate its block once.
  reply.Start(kept.size());
  reply.Take(kept);
  SoapResponse response;
  HRESULT hr = reply.Finish(&response);
  // The flag has no use here, since there is no transport to note it on; the result code alone
  // reports the failure.
  bool unreadable = false;
  if (SUCCEEDED(hr)) hr = TakeCheckedBuffer(response, u"return", &buffer, result, &unreadable);
  return hr;
}

HRESULT CZKnowledgeBaseService::Upgrade() {
  SoapRequestWriter writer(kKnowledgeServiceNs, "Upgrade");
  SoapResponse response;
  // No parameter is taken from the answer; it is read so that one that cannot be parsed fails the
  // call.
  return Done(Call(writer, "Upgrade", SendPolicy::kChangesData, &response));
}

HRESULT CZKnowledgeBaseService::ServiceStatus(BSTR new_status, BSTR* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "ServiceStatus");
  writer.AddString("NewStatus", new_status);
  return CallForString(writer, "ServiceStatus", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::ExecuteProcedure(BSTR name, BSTR params, BSTR state) {
  SoapRequestWriter writer(kKnowledgeServiceNs, "ExecuteProcedure");
  writer.AddString("Name", name);
  writer.AddString("Params", params);
  writer.AddString("State", state);
  SoapResponse response;
  return Done(Call(writer, "ExecuteProcedure", SendPolicy::kChangesData, &response));
}

HRESULT CZKnowledgeBaseService::SearchCount(BSTR state, BSTR properties, LONG* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "SearchCount");
  writer.AddString("State", state);
  writer.AddString("Properties", properties);
  SoapResponse response;
  int64_t number = 0;
  HRESULT hr = Call(writer, "SearchCount", SendPolicy::kReadOnly, &response);
  // The bounds are those of LONG, so the cast below cannot change the number.
  if (SUCCEEDED(hr)) hr = TakeInt(response, u"return", INT32_MIN, INT32_MAX, &number);
  // Written on success alone; after a failure the caller's value is unchanged.
  if (SUCCEEDED(hr)) *result = static_cast<LONG>(number);
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::ObjectUnlock(BSTR id, BSTR state, LONG lock_token) {
  SoapRequestWriter writer(kKnowledgeServiceNs, "ObjectUnlock");
  writer.AddString("Id", id);
  writer.AddString("State", state);
  writer.AddInt("LockToken", lock_token);
  SoapResponse response;
  return Done(Call(writer, "ObjectUnlock", SendPolicy::kReadOnly, &response));
}

HRESULT CZKnowledgeBaseService::Search(BSTR state, LONG from, LONG to, BSTR properties, ZBuffer* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "Search");
  writer.AddString("State", state);
  // Both bounds go out as given; their order and range are not checked here.
  writer.AddInt("From", from);
  writer.AddInt("To", to);
  writer.AddString("Properties", properties);
  return CallForBuffer(writer, "Search", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::ApplyObject(BSTR state, BSTR id, BSTR target) {
  SoapRequestWriter writer(kKnowledgeServiceNs, "ApplyObject");
  writer.AddString("State", state);
  writer.AddString("Id", id);
  writer.AddString("Target", target);
  SoapResponse response;
  return Done(Call(writer, "ApplyObject", SendPolicy::kChangesData, &response));
}

HRESULT CZKnowledgeBaseService::FindObjectFullName(BSTR state, BSTR parent, BSTR path, BSTR properties,
                                                   ZBuffer* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "FindObjectFullName");
  writer.AddString("State", state);
  writer.AddString("Parent", parent);
  writer.AddString("Path", path);
  writer.AddString("Properties", properties);
  return CallForBuffer(writer, "FindObjectFullName", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::ReadObjects(BSTR state, BSTR zql, BSTR parameters, ZBuffer* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "ReadObjects");
  writer.AddString("State", state);
  writer.AddString("ZQL", zql);
  writer.AddString("Parameters", parameters);
  return CallForBuffer(writer, "ReadObjects", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::UserName(BSTR format, BSTR* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "UserName");
  writer.AddString("Format", format);
  return CallForString(writer, "UserName", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now) {
  SoapRequestWriter writer(kKnowledgeServiceNs, "Maintenance");
  // Sent unsigned, so a value with the top bit set goes out as a positive number and not as a
  // negative one.
  writer.AddUnsignedInt("Operations", operations);
  writer.AddUnsignedInt("SubOperations", sub_operations);
  // The value is not reduced to 0 or 1: VARIANT_TRUE goes out as -1.
  writer.AddShort("RunNow", run_now);
  SoapResponse response;
  return Done(Call(writer, "Maintenance", SendPolicy::kChangesData, &response));
}

HRESULT CZKnowledgeBaseService::ReadDiagram(BSTR id, BSTR diagram, BSTR filter, BSTR state, ZBuffer* result,
                                            BSTR* zql, BSTR* parameters) {
  if (!AllGiven(result, zql, parameters)) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "ReadDiagram");
  writer.AddString("Id", id);
  writer.AddString("Diagram", diagram);
  writer.AddString("Filter", filter);
  writer.AddString("State", state);
  SoapResponse response;
  BufferSink sink;
  HRESULT hr = Call(writer, "ReadDiagram", SendPolicy::kReadOnly, &response, &sink);
  // These own the strings until all the parts have been read, so a failure in a later step frees
  // them.
  Bstr query, params;
  ZBuffer buffer;
  if (SUCCEEDED(hr)) hr = TakeString(response, u"ZQL", query.Out());
  if (SUCCEEDED(hr)) hr = TakeString(response, u"Parameters", params.Out());
  // Taken last because a ZBuffer does not free itself: no step that could fail comes after it, so
  // the block cannot be lost.
  if (SUCCEEDED(hr)) hr = TakeBuffer(response, u"return", &sink, &buffer);
  // The three results are handed over together or not at all.
  if (SUCCEEDED(hr)) {
    *result = buffer;
    *zql = query.Detach();
    *parameters = params.Detach();
  }
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::Version(ULONG* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "Version");
  SoapResponse response;
  int64_t number = 0;
  HRESULT hr = Call(writer, "Version", SendPolicy::kReadOnly, &response);
  // The upper bound is that of ULONG, twice the range that the counting methods allow.
  if (SUCCEEDED(hr)) hr = TakeInt(response, u"return", 0, UINT32_MAX, &number);
  if (SUCCEEDED(hr)) *result = static_cast<ULONG>(number);
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::SystemObject(BSTR state, BSTR system_object, BSTR properties, ZBuffer* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "SystemObject");
  writer.AddString("State", state);
  writer.AddString("SystemObject", system_object);
  writer.AddString("Properties", properties);
  return CallForBuffer(writer, "SystemObject", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::GetCachedObject(BSTR id, BSTR state, ZBuffer* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "GetCachedObject");
  writer.AddString("Id", id);
  writer.AddString("State", state);
  return CallForBuffer(writer, "GetCachedObject", SendPolicy::kReadOnly, result);
}

HRESULT CZKnowledgeBaseService::ObjectLock(BSTR id, BSTR state, LONG depth, LONG* lock_token, LONG* timeout) {
  if (!AllGiven(lock_token, timeout)) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "ObjectLock");
  writer.AddString("Id", id);
  writer.AddString("State", state);
  writer.AddInt("Depth", depth);
  // The incoming token is part of the request, so the caller must set it before the call, although
  // it is also a result.
  writer.AddInt("LockToken", *lock_token);
  SoapResponse response;
  // Both numbers are read into locals first: if Timeout cannot be read, the caller keeps the token
  // it passed in and not half of a new pair.
  int64_t token = 0, seconds = 0;
  HRESULT hr = Call(writer, "ObjectLock", SendPolicy::kReadOnly, &response);
  if (SUCCEEDED(hr)) hr = TakeInt(response, u"LockToken", INT32_MIN, INT32_MAX, &token);
  if (SUCCEEDED(hr)) hr = TakeInt(response, u"Timeout", INT32_MIN, INT32_MAX, &seconds);
  if (SUCCEEDED(hr)) {
    *lock_token = static_cast<LONG>(token);
    *timeout = static_cast<LONG>(seconds);
  }
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::CountObjects(BSTR state, BSTR zql, BSTR parameters, LONG* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "CountObjects");
  writer.AddString("State", state);
  writer.AddString("ZQL", zql);
  writer.AddString("Parameters", parameters);
  SoapResponse response;
  int64_t number = 0;
  HRESULT hr = Call(writer, "CountObjects", SendPolicy::kReadOnly, &response);
  // A count beyond LONG fails as an unreadable answer and is not wrapped to a negative number.
  if (SUCCEEDED(hr)) hr = TakeInt(response, u"return", INT32_MIN, INT32_MAX, &number);
  if (SUCCEEDED(hr)) *result = static_cast<LONG>(number);
  return Done(hr);
}

HRESULT CZKnowledgeBaseService::LockInfo(BSTR* result) {
  if (!result) return E_POINTER;
  SoapRequestWriter writer(kKnowledgeServiceNs, "LockInfo");
  // The request has no parameters; as with the other string results, a nil answer gives null with
  // success.
  return CallForString(writer, "LockInfo", SendPolicy::kReadOnly, result);
}

}  // namespace zelvo::zio
