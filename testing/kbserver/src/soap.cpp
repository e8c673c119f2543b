/*
 * Turns a request body into a SoapRequest and builds the texts of the answers. Reading parses the
 * body into a tree, checks the envelope, takes the first element of its Body as the action and
 * lists that element's children as parameters. The tree moves into the request at the end, because
 * parameter texts may point into it. On the way out, WriteSoapResponse puts its results between
 * SoapResponseHead and SoapResponseTail, which must be given the same action, while WriteSoapFault
 * builds an envelope of its own around a detail such as the one ErrorsDocument makes.
 */
#include "testing/kbserver/src/soap.h"

#include "testing/kbserver/src/xml_tree.h"

namespace zelvo::kbserver {

// Names match exactly, letter case included, and the first of several equal names wins. A null
// result means the parameter was not sent, unlike one sent as nil.
const SoapArgument* SoapRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

// The request is written only once all checks have passed, so a failed read leaves it as it was.
SoapReadError ReadSoapRequest(std::string_view body, SoapRequest* request, std::string* error) {
  std::unique_ptr<XmlElement> root;
  if (!ParseXmlBytes(body, &root, error, XmlTexts::kInPlace)) {
    // A writer that produced its text as UTF-16 names that encoding in the declaration even
    // when the text travels as UTF-8; such a body is read as the text it is. Bytes that are
    // not UTF-8 either are refused: read as some other text they would change silently.
    std::string ignored;
    // Markup in UTF-16 has zero bytes, so one here means the body really is wide and the first
    // parse's error stands.
    const bool wide = body.find('\0') != std::string_view::npos;
    if (wide || !IsUtf8(body)) return SoapReadError::kNotXml;
    if (!ParseXmlUtf8(body, &root, &ignored, XmlTexts::kInPlace)) return SoapReadError::kNotXml;
    error->clear();
  }
  if (root->local != "Envelope") {
    *error = "the root element is " + root->qname + ", not a SOAP envelope";
    return SoapReadError::kNotEnvelope;
  }
  if (root->uri != kSoapEnvelopeNs) {
    *error = "the envelope is not of SOAP 1.1: " + root->uri;
    return SoapReadError::kVersionMismatch;
  }
  XmlElement* body_element = nullptr;
  for (const auto& child : root->children) {
    // Matched by namespace rather than prefix; with several Body elements the last one is used.
    if (child->local == "Body" && child->uri == kSoapEnvelopeNs) body_element = child.get();
  }
  if (!body_element || body_element->children.empty()) {
    *error = "the envelope has no action in its body";
    return SoapReadError::kNoAction;
  }
  XmlElement& action = *body_element->children.front();
  request->service_ns = action.uri;
  request->action = action.local;
  request->params.clear();
  // The parameters view their texts in the body or in the tree, which the request keeps: a
  // large value is held once.
  for (const auto& child : action.children) {
    SoapArgument param;
    for (const XmlAttribute& attribute : child->attributes) {
      if (attribute.local == "nil" && attribute.uri == kXsiNs)
        param.nil = attribute.value == "1" || attribute.value == "true";
    }
    // A nil parameter keeps an empty text, so only the flag tells it from an empty string.
    if (!param.nil) param.text = child->Text();
    request->params.emplace_back(child->local, param);
  }
  request->tree = std::move(root);
  return SoapReadError::kNone;
}

namespace {

std::string EnvelopeStart() {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<soap:Envelope xmlns:soap=\"") +
         kSoapEnvelopeNs + "\" xmlns:xsi=\"" + kXsiNs + "\" xmlns:xsd=\"" + kXsdNs + "\" xmlns:soapenc=\"" +
         kSoapEncodingNs + "\">";
}

}  // namespace

// The action is written unescaped and has to be a valid XML name; the namespace is escaped because
// it lands in an attribute.
std::string SoapResponseHead(std::string_view service_ns, std::string_view action) {
  std::string out = EnvelopeStart();
  out += "<soap:Body soap:encodingStyle=\"";
  out += kSoapEncodingNs;
  out += "\"><snp:";
  out += action;
  out += "Response xmlns:snp=\"";
  out += XmlEscape(service_ns, true);
  out += "\">";
  return out;
}

std::string SoapResponseTail(std::string_view action) {
  return "</snp:" + std::string(action) + "Response></soap:Body></soap:Envelope>";
}

std::string WriteSoapResponse(
    std::string_view service_ns, std::string_view action,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& results) {
  std::string out = SoapResponseHead(service_ns, action);
  // The 64 covers the tail's fixed 43 characters, and the 16 per result covers the markup of
  // either form. Escaping can still make the text outgrow this.
  size_t size = out.size() + 2 * action.size() + 64;
  for (const auto& [name, value] : results) size += 2 * name.size() + 16 + (value ? value->size() : 0);
  out.reserve(size);
  for (const auto& [name, value] : results) {
    out += '<';
    out += name;
    if (!value) {
      out += " xsi:nil=\"1\"/>";
      continue;
    }
    out += '>';
    // The fallback appends the whole value, so a false return must have added nothing.
    if (!AppendXmlEscaped(&out, *value)) out += XmlEscape(*value);
    out += "</";
    out += name;
    out += '>';
  }
  out += SoapResponseTail(action);
  return out;
}

std::string WriteSoapFault(std::string_view fault_code, std::string_view fault_string,
                           std::string_view fault_actor, std::string_view detail, bool detail_as_text) {
  std::string out = EnvelopeStart();
  out += "<soap:Body><soap:Fault><faultcode>" + XmlEscape(fault_code) + "</faultcode><faultstring>" +
         XmlEscape(fault_string) + "</faultstring><faultactor>" + XmlEscape(fault_actor) +
         "</faultactor><detail>";
  // Unless written as text, the detail goes in unescaped and must be well-formed markup.
  out += detail_as_text ? XmlEscape(detail) : std::string(detail);
  out += "</detail></soap:Fault></soap:Body></soap:Envelope>";
  return out;
}

std::string ErrorsDocument(uint32_t code, std::string_view description, std::string_view source) {
  // Eight digits and the terminator fit; there is no padding, so code 31 gives "1F".
  char hex[16];
  snprintf(hex, sizeof hex, "%X", code);
  std::string out = "<Errors><ErrorInfo code=\"";
  out += hex;
  out += "\"";
  if (!description.empty()) out += " description=\"" + XmlEscape(description, true) + "\"";
  if (!source.empty()) out += " source=\"" + XmlEscape(source, true) + "\"";
  out += " helpcontext=\"0\"/></Errors>";
  return out;
}

}  // namespace zelvo::kbserver
