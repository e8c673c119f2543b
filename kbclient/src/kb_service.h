// The client proxy of the knowledge server's service (urn:ZKnowledgeBaseService): one method
// per action, which writes the request envelope, sends it over its transport with the action's
// SOAPAction line, and reads the response. A proxy serves one call; the connection makes,
// configures and drops it.
//
// Record buffers in answers are decoded, then checked record by record before they are handed
// out (a damaged buffer is a parse failure, client state 10); they are allocated through the
// memory manager (ZGetMemMgr), which the caller frees them with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/soap/soap_transport.h"
#include "kbclient/src/persist_buffer.h"

namespace zelvo::zio {

constexpr char kKnowledgeServiceNs[] = "urn:ZKnowledgeBaseService";

/// A record buffer: its size in bytes and its data (null when empty).
struct ZBuffer {
  uint32_t size = 0;
  BYTE* data = nullptr;
};

class CZKnowledgeBaseService {
 public:
  CZSoapTransport& transport() { return transport_; }

  /// The created objects' buffer comes in parts (its spans are sent as one run). With keep, a
  /// successful answer of at most kKeptAnswerBytes is kept there as it came, for
  /// ReadFlushAnswer, and *result stays empty; a larger one is read into *result as it comes.
  HRESULT Flush(BSTR state, const ZBufferParts& create_objects, ZBuffer update_objects,
                ZBuffer destroy_objects, ZBuffer sort_objects, ZBuffer* result, std::string* keep = nullptr);
  /// The largest answer a flush keeps as it came.
  static constexpr uint64_t kKeptAnswerBytes = uint64_t{8} << 20;
  /// Reads a flush's answer that Flush kept into *result, as Flush reads one as it arrives
  /// (sent: see CallForBuffer). It touches no transport, so it may run while other calls do;
  /// a failure is one of an answer that could not be read (see MapUnreadAnswer).
  static HRESULT ReadFlushAnswer(std::string_view kept, std::vector<ZSentContent> sent, ZBuffer* result);
  /// The text of the one element "return" of an answer Flush kept (the Base64 of its record
  /// buffer, empty for none), found without parsing the answer. False when the answer may be
  /// anything but a plain one: a fault, a comment, a CDATA section or a declaration, not one
  /// such element, or markup or a reference inside it. What it finds is not checked: the
  /// answer is still read with ReadFlushAnswer.
  static bool KeptAnswerRecords(std::string_view kept, std::string_view* base64);
  HRESULT Upgrade();
  HRESULT ServiceStatus(BSTR new_status, BSTR* result);
  HRESULT ExecuteProcedure(BSTR name, BSTR params, BSTR state);
  HRESULT SearchCount(BSTR state, BSTR properties, LONG* result);
  HRESULT ObjectUnlock(BSTR id, BSTR state, LONG lock_token);
  HRESULT Search(BSTR state, LONG from, LONG to, BSTR properties, ZBuffer* result);
  HRESULT ApplyObject(BSTR state, BSTR id, BSTR target);
  HRESULT FindObjectFullName(BSTR state, BSTR parent, BSTR path, BSTR properties, ZBuffer* result);
  HRESULT ReadObjects(BSTR state, BSTR zql, BSTR parameters, ZBuffer* result);
  HRESULT UserName(BSTR format, BSTR* result);
  HRESULT Maintenance(ULONG operations, ULONG sub_operations, SHORT run_now);
  HRESULT ReadDiagram(BSTR id, BSTR diagram, BSTR filter, BSTR state, ZBuffer* result, BSTR* zql,
                      BSTR* parameters);
  HRESULT Version(ULONG* result);
  HRESULT SystemObject(BSTR state, BSTR system_object, BSTR properties, ZBuffer* result);
  HRESULT GetCachedObject(BSTR id, BSTR state, ZBuffer* result);
  /// lock_token is sent and replaced by the server's.
  HRESULT ObjectLock(BSTR id, BSTR state, LONG depth, LONG* lock_token, LONG* timeout);
  HRESULT CountObjects(BSTR state, BSTR zql, BSTR parameters, LONG* result);
  HRESULT LockInfo(BSTR* result);

 private:
  class BufferSink;
  class Reply;

  /// Writes, sends and reads one action; on success *response holds its parameters. With a
  /// buffer, the parameter "return" is decoded into it as the answer is read.
  HRESULT Call(SoapRequestWriter& writer, const char* action, SendPolicy policy, SoapResponse* response,
               BufferSink* buffer = nullptr, std::string* keep = nullptr, bool* kept = nullptr);
  /// Call for the actions whose one result is the buffer, or the string, named "return".
  /// With sent, the contents a flush sent from their objects are left out of the answer's records
  /// that carry them back unchanged (see ZAnswerContentFilter).
  HRESULT CallForBuffer(SoapRequestWriter& writer, const char* action, SendPolicy policy, ZBuffer* result,
                        std::vector<ZSentContent> sent = {}, std::string* keep = nullptr);
  HRESULT CallForString(SoapRequestWriter& writer, const char* action, SendPolicy policy, BSTR* result);
  /// The response parameter of that name as the caller's type; failures set client state 10.
  HRESULT TakeBuffer(const SoapResponse& response, std::u16string_view name, BufferSink* sink, ZBuffer* out);
  /// TakeBuffer without the transport: *unreadable is set where TakeBuffer sets client state 10.
  static HRESULT TakeCheckedBuffer(const SoapResponse& response, std::u16string_view name, BufferSink* sink,
                                   ZBuffer* out, bool* unreadable);
  HRESULT TakeString(const SoapResponse& response, std::u16string_view name, BSTR* out);
  HRESULT TakeInt(const SoapResponse& response, std::u16string_view name, int64_t min, int64_t max, int64_t* out);
  HRESULT Done(HRESULT hr);

  CZSoapTransport transport_;
};

}  // namespace zelvo::zio
