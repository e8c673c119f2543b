// Steps 5 and 6 of a run: an activity object (".ac") for every activity under each procedure
// that holds it, then each activity object's responsible and its content: the manual's numbered
// lines as an activity content document (format ".sl") whose elements point to the relations
// made for the objects and verbs the lines name.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "interfaces/zio/zupdate_object.h"
#include "interfaces/zio/zworkspace.h"
#include "platform/com/bstr.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "platform/sys/text.h"
#include "platform/xml/dom.h"
#include "zlvmig/src/zlv_convert.h"
#include "zlvmig/src/zlv_objects.h"

namespace zelvo::zlvmig {
namespace {

/// Activities are object records of type 0, group 2; procedures of type 0, group 1.
constexpr uint16_t kActivityGroup = 2;
constexpr uint16_t kProcedureGroup = 1;

/// The links between an activity and the procedures (or activities) that hold it.
constexpr int kHolderSet = 20031;
constexpr int kHolderOwnerSet = 20030;
/// The responsible links of an activity.
constexpr int kResponsibleSet = 20026;
constexpr int kResponsibleOwnerSet = 20027;
/// The responsible link that names the executing responsible.
constexpr char kExecutorCode[] = "EJ";

/// Line record types, and the sets that tie a line to what it names.
constexpr LONG kInvocationLine = 10022;
constexpr LONG kOtherInvocationLine = 10024;
constexpr LONG kVerbLine = 10027;
constexpr LONG kControlLine = 10028;
constexpr int kInvocationOwnerSet = 20025;
constexpr int kOtherInvocationOwnerSet = 20029;
constexpr int kVerbOwnerSet = 20036;

/// The four line sets of an activity: where each keeps its line number, its code and its text
/// (-1: none).
struct LineSet {
  // The set whose members LoadDgmActivities walks, starting from the activity record.
  int set;
  // Byte offset of the line number in the member's record, read as an unsigned 16-bit value; each
  // of the four sets has one, so it is not tested for -1.
  int line_at;
  int code_at;
  int text_at;
};
// The order of the rows matters: LoadDgmActivities reads the sets in this order and its stable
// sort keeps it among lines with the same number. The record type is not listed here because it is
// asked from the database for each member.
constexpr LineSet kLineSets[] = {
    {20024, 2, -1, -1},
    {20028, 0, -1, -1},
    {20035, 0, -1, 2},
    {20037, 0, 2, 4},
};
/// The characters of a line's text.
constexpr size_t kLineTextChars = 80;

/// Control codes: the block end, the alternative that closes the block before it, and the
/// word whose block closes at once.
constexpr int kEndBlock = 6;
// Also the index of its word in kControlWords, so the codes and that array must change together.
constexpr int kOtherwise = 5;
constexpr int kUntil = 7;
/// The word of each control code from 0; the end of a block has none.
constexpr const char16_t* kControlWords[] = {u"Si",    u"Mientras",       u"Por cada", u"",
                                             u"Hacer", u"Caso contrario", u"",         u"Hasta"};

/// The reported text of an activity whose content could not be made whole.
constexpr char16_t kContentFailure[] = u"Error cargando contenido de Actividad ";

// For the %s of Trace; the returned string lives until the end of the calling statement, which is
// long enough for its c_str().
std::string Utf8Of(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

/// Appends a "ZObject" (for relation, when not null) or a "P" to container: a new key, the
/// relation's identifier as nid, Beside when asked, and the text when there is one.
HRESULT SetActivityContent(CZZLVConvert& converter, const ZID* relation, std::u16string_view text,
                           bool beside, IXMLDOMDocument2* document, IXMLDOMNode* container) {
  converter.Trace("begin: CZZLVConvert::SetActivityContent txt=%s bBeside=%i", Utf8Of(text).c_str(),
                  beside ? 1 : 0);
  ComPtr<IXMLDOMElement> element;
  HRESULT hr = document->createElement(Bstr(relation ? u"ZObject" : u"P").Get(), element.Out());
  GUID key{};
  // From here each step runs only if the one before it succeeded, and the first failure is what
  // the caller gets.
  if (SUCCEEDED(hr)) hr = CoCreateGuid(&key);
  Bstr key_text;
  if (SUCCEEDED(hr)) hr = ZIdToText(key, key_text.Out(), false);
  if (SUCCEEDED(hr)) hr = element->setAttribute(Bstr(u"key").Get(), Variant(key_text.View()));
  if (SUCCEEDED(hr) && relation) {
    Bstr nid;
    hr = ZIdToText(*relation, nid.Out(), false);
    if (SUCCEEDED(hr)) hr = element->setAttribute(Bstr(u"nid").Get(), Variant(nid.View()));
  }
  if (SUCCEEDED(hr) && beside) hr = element->setAttribute(Bstr(u"Beside").Get(), Variant(LONG{1}));
  if (SUCCEEDED(hr) && !text.empty()) hr = element->put_text(Bstr(text).Get());
  // Appending comes last, so an element that failed halfway is not left in the container.
  if (SUCCEEDED(hr)) hr = container->appendChild(element.Get(), nullptr);
  converter.Trace("end: CZZLVConvert::SetActivityContent hr=0x%X", static_cast<unsigned>(hr));
  return hr;
}

/// A new element name appended to parent; *element (when asked) is it.
HRESULT AppendElement(IXMLDOMDocument2* document, IXMLDOMNode* parent, const char16_t* name,
                      ComPtr<IXMLDOMNode>* element) {
  // The caller's pointer is set only after the append succeeded; on failure it stays as it was.
  ComPtr<IXMLDOMElement> made;
  HRESULT hr = document->createElement(Bstr(name).Get(), made.Out());
  if (FAILED(hr)) return hr;
  hr = parent->appendChild(made.Get(), nullptr);
  if (FAILED(hr)) return hr;
  // The caller passes null for an element it puts nothing into, as for Root.
  if (element) *element = ComPtr<IXMLDOMNode>(made.Get());
  return S_OK;
}

}  // namespace

// Walks the activity records with ReadByKey, starting from address 0 and ending when 0 comes back.
// Procedures must already be in maps_.objects, because links to a procedure that is not there are
// passed over. Unlike CreateDgmsActivities, the first failure ends the whole step.
HRESULT CZZLVConvert::CreateActivities() {
  const ZID activity_class = ZIdKey(".ac");
  std::vector<uint8_t> record;
  DbAddress activity = 0;
  HRESULT hr = ReadByKey(0, kActivityGroup, &activity, &record);
  while (SUCCEEDED(hr) && activity) {
    DbAddress holder = 0;
    DbAddress link = 0;
    hr = db_.FirstLink(activity, kHolderSet, kHolderOwnerSet, &holder, &link);
    // No link at all: the activity still gets an object, without a parent and with link 0.
    // CreateDgmsActivities finds it later through maps_.objects by the activity's address.
    if (SUCCEEDED(hr) && !link) {
      hr = ConvertObject(nullptr, &activity_class, static_cast<int32_t>(activity), record, 0, &db_);
    }
    while (SUCCEEDED(hr) && link) {
      std::vector<uint8_t> holder_record;
      hr = db_.ReadRecord(holder, &holder_record);
      if (FAILED(hr)) break;
      const uint16_t type = OldField16(holder_record, kOldTypeAt);
      const uint16_t group = OldField16(holder_record, kOldGroupAt);
      // One call for each procedure link, so an activity held by two converted procedures is
      // converted twice, each time with its own link. That link is the key CreateDgmsActivities
      // uses in maps_.activities to find the object again.
      if (type == 0 && group == kProcedureGroup && maps_.objects.Contains(holder)) {
        ZID procedure{};
        hr = maps_.objects.FirstId(holder, &procedure);
        if (SUCCEEDED(hr)) {
          hr = ConvertObject(&procedure, &activity_class, static_cast<int32_t>(activity), record, link, &db_);
        }
      } else if (type == 0 && group == kActivityGroup && !maps_.objects.Contains(activity)) {
        // Held by another activity: one object of its own without a parent. The Contains test
        // above keeps a second such holder from making another once the map has the activity.
        hr = ConvertObject(nullptr, &activity_class, static_cast<int32_t>(activity), record, 0, &db_);
      }
      if (FAILED(hr)) break;
      // Overwrites both holder and link; a link of 0 ends the inner loop.
      hr = db_.NextLink(link, kHolderSet, kHolderOwnerSet, &holder, &link);
    }
    if (SUCCEEDED(hr)) hr = ReadByKey(0, kActivityGroup, &activity, &record);
  }
  if (FAILED(hr)) return ReportOld(u"Error creando Actividades: ", hr, record, activity);
  return S_OK;
}

// Walks the responsible links and takes the owner of the first one whose record starts with the
// executor code. Finding none is no error: the address is 0, the id null and the result a success.
// The caller then makes no responsible relation.
HRESULT CZZLVConvert::GetResponsable(DbAddress activity, DbAddress* address, ZID* id) {
  Trace("begin: CZZLVConvert::GetResponsable");
  *address = 0;
  *id = ZID{};
  DbAddress owner = 0;
  DbAddress link = 0;
  HRESULT hr = db_.FirstLink(activity, kResponsibleSet, kResponsibleOwnerSet, &owner, &link);
  while (SUCCEEDED(hr) && link) {
    std::vector<uint8_t> link_record;
    hr = db_.ReadRecord(link, &link_record);
    if (FAILED(hr)) break;
    // At most the first two bytes are compared, so whatever follows the code in the link record
    // does not matter.
    if (owner && OldText(link_record, 0, 2) == kExecutorCode) {
      *address = owner;
      break;
    }
    hr = db_.NextLink(link, kResponsibleSet, kResponsibleOwnerSet, &owner, &link);
  }
  // A responsible that has no converted object keeps its address but gets a null id, and the
  // result stays a success. CreateDgmActivities tests for the null id and leaves the relation out.
  if (SUCCEEDED(hr) && *address && FAILED(maps_.objects.FirstId(*address, id))) *id = ZID{};
  if (*address) {
    Trace("end: CZZLVConvert::GetResponsable hr=0x%X", static_cast<unsigned>(hr));
  } else {
    Trace("end: CZZLVConvert::GetResponsable hr=0x%X recResp=0x%X", static_cast<unsigned>(hr),
          static_cast<unsigned>(*address));
  }
  return hr;
}

// Collects the lines of all four sets into one list in the order of the manual.
// BuildActivityContent depends on that order, since its blocks open and close by the sequence of
// the lines.
HRESULT CZZLVConvert::LoadDgmActivities(DbAddress activity, std::vector<ZLVActivityLine>* lines) {
  Trace("begin: CZZLVConvert::LoadDgmActivities");
  lines->clear();
  HRESULT hr = S_OK;
  for (const LineSet& from : kLineSets) {
    DbAddress member = 0;
    hr = db_.FirstMember(activity, from.set, &member);
    // The limit counts the lines of all sets together, so once it is reached the later sets add
    // nothing; this is not reported as an error.
    while (SUCCEEDED(hr) && member && lines->size() < kMaxActivityLines) {
      std::vector<uint8_t> record;
      ZLVActivityLine line;
      hr = db_.ReadRecord(member, &record);
      // The record type chooses the case that handles the line in BuildActivityContent.
      if (SUCCEEDED(hr)) hr = db_.RecordType(member, &line.type);
      if (FAILED(hr)) break;
      line.address = member;
      line.line = OldField16(record, from.line_at);
      // The code is signed: a stored 0xFFFF becomes -1, and BuildActivityContent writes a line
      // with a negative code as plain text without a block.
      if (from.code_at >= 0) line.code = static_cast<int16_t>(OldField16(record, from.code_at));
      if (from.text_at >= 0) line.text = AnsiToUtf16(OldText(record, from.text_at, kLineTextChars));
      lines->push_back(std::move(line));
      hr = db_.NextMember(member, from.set, &member);
    }
    if (FAILED(hr)) break;
  }
  // Merges the sets by line number: invocations at 10 and 20 and a control line at 15 become 10,
  // 15, 20. The sort must be stable so that lines with equal numbers keep the order of kLineSets.
  std::stable_sort(lines->begin(), lines->end(),
                   [](const ZLVActivityLine& a, const ZLVActivityLine& b) { return a.line < b.line; });
  Trace("end: CZZLVConvert::LoadDgmActivities hr=0x%X", static_cast<unsigned>(hr));
  return hr;
}

HRESULT CZZLVConvert::CreateDgmsActivities() {
  // What earlier steps left pending reaches the server now: an activity whose content fails
  // drops only its own changes.
  HRESULT hr = workspace_->Flush();
  if (FAILED(hr)) return hr;
  DbAddress activity = 0;
  std::vector<uint8_t> record;
  hr = ReadByKey(0, kActivityGroup, &activity, &record);
  while (SUCCEEDED(hr) && activity) {
    DbAddress responsible = 0;
    ZID responsible_id{};
    // Stays null when the activity has no executing responsible; CreateDgmActivities then makes no
    // responsible relation.
    const char* relation_key = nullptr;
    std::vector<ZLVActivityLine> lines;
    std::vector<ComPtr<IZObject>> objects;
    // The result of this one activity, kept apart from hr, which belongs to the walk over the
    // records. A failure here is reported below and the walk goes on.
    HRESULT failed = GetResponsable(activity, &responsible, &responsible_id);
    if (SUCCEEDED(failed) && responsible) {
      std::vector<uint8_t> responsible_record;
      failed = db_.ReadRecord(responsible, &responsible_record);
      if (SUCCEEDED(failed)) {
        // The key depends on the kind of both ends, so the responsible's type and group are read
        // from its own record.
        relation_key = GetRelationKey(OldTypeCode(0, kActivityGroup),
                                      OldTypeCode(OldField16(responsible_record, kOldTypeAt),
                                                  OldField16(responsible_record, kOldGroupAt)),
                                      kResponsibleSet);
      }
    }
    if (SUCCEEDED(failed)) failed = LoadDgmActivities(activity, &lines);
    // The activity objects to fill: one under each procedure that holds the activity, and the
    // activity's own when an activity holds it or nothing does.
    DbAddress holder = 0;
    DbAddress link = 0;
    if (SUCCEEDED(failed)) failed = db_.FirstLink(activity, kHolderSet, kHolderOwnerSet, &holder, &link);
    // Must be noted before the loop, because NextLink overwrites link and leaves it 0 at the end
    // even for a held activity.
    const bool held = SUCCEEDED(failed) && link;
    // Lets the activity's own object in once, however many activities hold it; otherwise it would
    // be filled again for each. Held by two procedures and two activities, an activity has at most
    // three objects to fill: one per procedure link and its own.
    bool own_taken = false;
    while (SUCCEEDED(failed) && link) {
      std::vector<uint8_t> holder_record;
      failed = db_.ReadRecord(holder, &holder_record);
      if (FAILED(failed)) break;
      const uint16_t type = OldField16(holder_record, kOldTypeAt);
      const uint16_t group = OldField16(holder_record, kOldGroupAt);
      ComPtr<IZObject> object;
      if (type == 0 && group == kProcedureGroup) {
        // A link without an object in the map is passed over without failing, as CreateActivities
        // makes none for a procedure that was not converted.
        if (SUCCEEDED(maps_.activities.LastPlain(link, object.Out()))) objects.push_back(object);
      } else if (type == 0 && group == kActivityGroup && !own_taken) {
        own_taken = true;
        if (SUCCEEDED(maps_.objects.LastPlain(activity, object.Out()))) objects.push_back(object);
      }
      failed = db_.NextLink(link, kHolderSet, kHolderOwnerSet, &holder, &link);
    }
    // Matches the case in CreateActivities where an activity without links is converted with link
    // 0.
    if (SUCCEEDED(failed) && !held) {
      ComPtr<IZObject> object;
      if (SUCCEEDED(maps_.objects.LastPlain(activity, object.Out()))) objects.push_back(object);
    }
    // The same lines serve each object, but every call builds a new document with relations that
    // start from that object. After a failure the remaining objects of this activity are left out.
    for (const ComPtr<IZObject>& object : objects) {
      if (FAILED(failed)) break;
      failed = CreateDgmActivities(object.Get(), relation_key, responsible_id, lines, record, activity);
    }
    if (FAILED(failed))
      (void)ReportOld(u"Error creando Diagramas de Actividades: ", failed, record, activity);
    // Reached after a reported failure too, so one bad activity does not stop the others; only a
    // failure of this read ends the step with an error.
    hr = ReadByKey(0, kActivityGroup, &activity, &record);
  }
  if (FAILED(hr)) return ReportOld(u"Error creando Diagramas de Actividades: ", hr, record, activity);
  return CheckHeap();
}

// Fills one activity object: first the relation to its responsible, then the content, then a flush
// that sends both. On failure the result of AbortObject goes back to CreateDgmsActivities.
HRESULT CZZLVConvert::CreateDgmActivities(IZObject* activity, const char* relation_key,
                                          const ZID& responsible, const std::vector<ZLVActivityLine>& lines,
                                          const std::vector<uint8_t>& old_record, DbAddress address) {
  Trace("begin: CZZLVConvert::CreateDgmActivities lpszExtResponsability=%s nRows=%i",
        relation_key ? relation_key : "", static_cast<int>(lines.size()));
  ZID activity_id{};
  HRESULT hr = activity->GetId(ZMASK_ID, &activity_id);

  // Needs both the relation key and a converted responsible; if either is missing, the content is
  // still made.
  if (SUCCEEDED(hr) && relation_key && !InlineIsEqualZID_NULL(responsible)) {
    Trace("begin: CZZLVConvert::CreateActResponsable");
    ComPtr<IZObject> relation;
    hr = ConvertRelation(activity_id, responsible, relation_key, nullptr, false, relation.Out());
    Trace("end: CZZLVConvert::CreateActResponsable hr=0x%X", static_cast<unsigned>(hr));
  }
  // Without lines no update is opened and the object keeps its content, but the flush below still
  // sends the relation.
  if (SUCCEEDED(hr) && !lines.empty()) {
    ComPtr<IStream> content;
    hr = BuildActivityContent(activity_id, lines, old_record, address, content.Out());
    ComPtr<IZUpdateObject> update;
    if (SUCCEEDED(hr)) hr = workspace_->UpdateObject(activity, update.Out());
    ComPtr<IZObject> format;
    if (SUCCEEDED(hr)) hr = workspace_->GetCachedObject(ZIdKey(".sl"), format.Out());
    if (SUCCEEDED(hr)) hr = update->SetFormat(format.Get());
    if (SUCCEEDED(hr)) hr = update->SetContent(content.Get());
  }
  // Flushing after each object keeps the pending changes to those of a single object, so a later
  // failure has nothing of this one left to drop.
  if (SUCCEEDED(hr)) hr = workspace_->Flush();
  if (FAILED(hr)) {
    Trace("end: CZZLVConvert::CreateDgmActivities hr=0x%X", static_cast<unsigned>(hr));
    return AbortObject(kContentFailure, hr, old_record, address);
  }
  Trace("end: CZZLVConvert::CreateDgmActivities hr=0x%X", static_cast<unsigned>(hr));
  return S_OK;
}

// Turns the sorted lines into an XML document and returns it as a stream. The stack holds the open
// Blockquote elements, and each line writes into the one on top. Relations are made on the way,
// because the elements carry their identifiers; *content is set only on success.
HRESULT CZZLVConvert::BuildActivityContent(const ZID& activity, const std::vector<ZLVActivityLine>& lines,
                                           const std::vector<uint8_t>& old_record, DbAddress address,
                                           IStream** content) {
  ComPtr<IXMLDOMDocument2> document;
  HRESULT hr = CoCreateInstance(CLSID_FreeThreadedDOMDocument40, nullptr, CLSCTX_INPROC_SERVER,
                                IidOf<IXMLDOMDocument2>(), document.OutVoid());
  if (FAILED(hr)) return hr;
  hr = document->setProperty(Bstr(u"NewParser").Get(), Variant(true));
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMNode> ac;
  ComPtr<IXMLDOMNode> top;
  // The fixed frame is Ac with two children, Root and Blockquote; the lines go into the
  // Blockquote.
  hr = AppendElement(document.Get(), document.Get(), u"Ac", &ac);
  if (SUCCEEDED(hr)) hr = AppendElement(document.Get(), ac.Get(), u"Root", nullptr);
  if (SUCCEEDED(hr)) hr = AppendElement(document.Get(), ac.Get(), u"Blockquote", &top);
  if (FAILED(hr)) return hr;

  // The open blocks; the top block is never closed.
  std::vector<ComPtr<IXMLDOMNode>> stack = {top};
  // Keeps the stack from running empty, which stack.back() relies on. An unmatched end is reported
  // with S_OK and leaves hr alone, so the loop continues.
  auto close_block = [&] {
    if (stack.size() > 1) {
      stack.pop_back();
      return;
    }
    // A block end without its opening word: the line is passed over, the rest still converts.
    (void)ReportOld(kContentFailure, S_OK, old_record, address);
  };
  // The relations already made for verbs in this document, by the verb's old address.
  std::map<DbAddress, ZID> verb_relations;
  for (const ZLVActivityLine& line : lines) {
    if (FAILED(hr)) break;
    IXMLDOMNode* container = stack.back().Get();
    switch (line.type) {
      case kInvocationLine:
      case kOtherInvocationLine: {
        DbAddress invoked = 0;
        hr = db_.OwnerOf(line.address,
                         line.type == kInvocationLine ? kInvocationOwnerSet : kOtherInvocationOwnerSet,
                         &invoked);
        ComPtr<IZObjects> objects;
        // This break leaves the switch, not the loop. If the invoked object was not converted, hr
        // is still a success and just this line is skipped; if OwnerOf failed, the test at the top
        // of the loop ends the work.
        if (FAILED(hr) || FAILED(maps_.objects.Get(invoked, objects.Out()))) break;
        LONG count = 0;
        hr = objects->get_Count(&count);
        // One old object may have become several, so the line gives a relation and a ZObject for
        // each of them.
        for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
          ComPtr<IZObject> object;
          hr = objects->get_Item(i, object.Out());
          ZID object_id{};
          // An empty slot counts as a failure here, since there would be nothing to relate to.
          if (SUCCEEDED(hr)) hr = object ? object->GetId(ZMASK_ID, &object_id) : E_FAIL;
          ComPtr<IZObject> relation;
          if (SUCCEEDED(hr))
            hr = ConvertRelation(activity, object_id, ".rinvoke", nullptr, true, relation.Out());
          ZID relation_id{};
          if (SUCCEEDED(hr)) hr = relation ? relation->GetId(ZMASK_ID, &relation_id) : E_FAIL;
          if (SUCCEEDED(hr))
            hr = SetActivityContent(*this, &relation_id, {}, false, document.Get(), container);
        }
        break;
      }
      case kVerbLine: {
        DbAddress verb = 0;
        hr = db_.OwnerOf(line.address, kVerbOwnerSet, &verb);
        if (FAILED(hr)) break;
        const auto known = maps_.verbs.find(verb);
        // A verb that was not converted drops the whole line, its text included, without an error.
        if (known == maps_.verbs.end()) break;
        auto made = verb_relations.find(verb);
        if (made == verb_relations.end()) {
          ComPtr<IZObject> relation;
          hr = ConvertRelation(activity, known->second, ".rinvoke", nullptr, true, relation.Out());
          ZID relation_id{};
          if (SUCCEEDED(hr)) hr = relation ? relation->GetId(ZMASK_ID, &relation_id) : E_FAIL;
          if (FAILED(hr)) break;
          made = verb_relations.emplace(verb, relation_id).first;
        }
        // The verb's element comes first and its text follows as a P marked Beside.
        hr = SetActivityContent(*this, &made->second, {}, false, document.Get(), container);
        if (SUCCEEDED(hr))
          hr = SetActivityContent(*this, nullptr, line.text, true, document.Get(), container);
        break;
      }
      case kControlLine: {
        if (line.code < 0) {
          hr = SetActivityContent(*this, nullptr, line.text, false, document.Get(), container);
          break;
        }
        if (line.code == kEndBlock) {
          close_block();
          break;
        }
        // Closes the block before it and then opens its own below, so the two become siblings. For
        // codes 0, 5, 6 the stack grows from 1 to 2, drops to 1 and returns to 2, and ends at 1.
        if (line.code == kOtherwise) close_block();
        // Must be read again after close_block; the pointer taken at the top of the loop would put
        // the alternative inside the block just closed.
        container = stack.back().Get();
        // The bound keeps codes of 8 and above from reading past the eight words; negative codes
        // have already been handled.
        std::u16string text =
            line.code < static_cast<int>(std::size(kControlWords)) ? kControlWords[line.code] : u"";
        // Code 0 with the text "falta papel" gives "Si falta papel".
        if (!line.text.empty()) text += u" " + line.text;
        hr = SetActivityContent(*this, nullptr, text, false, document.Get(), container);
        ComPtr<IXMLDOMNode> block;
        // The block is placed after the P in the same container, not inside the P.
        if (SUCCEEDED(hr)) hr = AppendElement(document.Get(), container, u"Blockquote", &block);
        // For kUntil the block is appended but not opened: it stays empty, the next line goes into
        // the current container, and no end line is needed.
        if (SUCCEEDED(hr) && line.code != kUntil) stack.push_back(block);
        break;
      }
      default:
        break;
    }
  }
  if (FAILED(hr)) return hr;
  ComPtr<IStream> stream;
  // TRUE makes the stream free its memory with its last release, so the caller just has to release
  // the stream.
  hr = CreateStreamOnHGlobal(nullptr, TRUE, stream.Out());
  if (SUCCEEDED(hr)) hr = document->save(Variant(static_cast<IUnknown*>(stream.Get())));
  const LARGE_INTEGER start{};
  // Saving leaves the position at the end; without going back to the start, a reader would find
  // nothing.
  if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  *content = stream.Detach();
  return S_OK;
}

}  // namespace zelvo::zlvmig
