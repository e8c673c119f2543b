// The standard font: creation without the registry, properties, comparison and cloning, its
// dispatch view and its persisted bytes.
#include "platform/com/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/com_runtime.h"
#include "platform/com/stream.h"
#include "platform/sys/text.h"
#include "testing/hr_matchers.h"
#include "testing/registry_sandbox.h"
#include "testing/sequential_stream.h"

namespace {

// A stream over a byte string. chunk limits how much one Read hands out (0: no limit);
// read_failure makes every Read fail with that code.
class TestStream final : public zelvo::testing::SequentialTestStream<TestStream> {
 public:
  // The default arguments give an empty stream at position 0, which is the starting point for a
  // Save.
  explicit TestStream(std::string data = {}, ULONG chunk = 0) : data_(std::move(data)), chunk_(chunk) {}

  // The count is zeroed first, so a caller that gets read_failure also sees that nothing was
  // delivered. S_FALSE means fewer bytes than asked for, not necessarily the end: with chunk 1, a
  // request for 4 bytes gets 1 byte and S_FALSE even when more data remains. A reader therefore
  // has to keep asking until it has enough or a Read yields 0 bytes.
  HRESULT STDMETHODCALLTYPE Read(void* out, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (FAILED(read_failure)) return read_failure;
    size_t n = std::min<size_t>(size, data_.size() - pos_);
    if (chunk_) n = std::min<size_t>(n, chunk_);
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n < size ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void* in, ULONG size, ULONG* written) override {
    // Overwrites what lies under the position and grows the string for the rest. With data "abc"
    // at position 2, writing "XY" replaces the "c" and leaves "abXY" with the position at 4.
    // Reading and writing share pos_.
    data_.replace(pos_, std::min<size_t>(size, data_.size() - pos_), static_cast<const char*>(in), size);
    pos_ += size;
    if (written) *written = size;
    return S_OK;
  }

  const std::string& data() const { return data_; }
  // Neither Read nor Write moves pos_ beyond the end of data_, so substr cannot throw here; a
  // fully consumed stream gives an empty string.
  std::string Rest() const { return data_.substr(pos_); }

  // Public so that a test can set it on a stream that already exists. The S_OK default is not a
  // failure code, so reads go through.
  HRESULT read_failure = S_OK;

 private:
  std::string data_;
  size_t pos_ = 0;
  ULONG chunk_;
};

ComPtr<TestStream> MakeStream(std::string data = {}, ULONG chunk = 0) {
  ComPtr<TestStream> stream;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and do not
  // compile in a function that returns one.
  EXPECT_HR(S_OK, TestStream::Create(&stream, std::move(data), chunk));
  return stream;
}

// Takes ints so that values above 0x7F need no cast in the lists, and builds the string byte by
// byte so that embedded zeros survive. A plain string literal would be cut at its first zero when
// converted to std::string.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Arial, 12 pt, weight 700, italic, charset 0.
const std::string kArialBytes =
    Bytes({0x01, 0x00, 0x00, 0x02, 0xBC, 0x02, 0xC0, 0xD4, 0x01, 0x00, 0x05, 'A', 'r', 'i', 'a', 'l'});
// "Café", 8.25 pt, weight 400, underline and strikethrough, charset 186.
const std::string kCafeBytes =
    Bytes({0x01, 0xBA, 0x00, 0x0C, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x04, 'C', 'a', 'f', 0xE9});

struct Props {
  std::u16string name;
  // Same unit as CY.int64, ten-thousandths of a point: 120000 is 12 pt and 82500 is 8.25 pt.
  LONGLONG size = 0;
  SHORT weight = 0;
  SHORT charset = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;
};

// Takes a snapshot through the IFont getters. The flags go through BOOL locals because the getters
// write a BOOL, which is wider than the bool fields of Props.
Props Read(IFont* font) {
  Props p;
  Bstr name;
  CY size{};
  BOOL bold = FALSE, italic = FALSE, underline = FALSE, strikethrough = FALSE;
  EXPECT_HR(S_OK, font->get_Name(name.Out()));
  EXPECT_HR(S_OK, font->get_Size(&size));
  EXPECT_HR(S_OK, font->get_Weight(&p.weight));
  EXPECT_HR(S_OK, font->get_Charset(&p.charset));
  EXPECT_HR(S_OK, font->get_Bold(&bold));
  EXPECT_HR(S_OK, font->get_Italic(&italic));
  EXPECT_HR(S_OK, font->get_Underline(&underline));
  EXPECT_HR(S_OK, font->get_Strikethrough(&strikethrough));
  p.name = std::u16string(name.View());
  p.size = size.int64;
  p.bold = bold;
  p.italic = italic;
  p.underline = underline;
  p.strikethrough = strikethrough;
  return p;
}

// Each property has its own non-fatal check, so one mismatch does not hide the others. Names are
// compared as UTF-8 to keep failure messages readable.
void ExpectProps(const Props& expected, IFont* font) {
  const Props actual = Read(font);
  EXPECT_EQ(Utf16ToUtf8(expected.name), Utf16ToUtf8(actual.name));
  EXPECT_EQ(expected.size, actual.size);
  EXPECT_EQ(expected.weight, actual.weight);
  EXPECT_EQ(expected.charset, actual.charset);
  EXPECT_EQ(expected.bold, actual.bold);
  EXPECT_EQ(expected.italic, actual.italic);
  EXPECT_EQ(expected.underline, actual.underline);
  EXPECT_EQ(expected.strikethrough, actual.strikethrough);
}

// In these constants bold has to agree with the weight: true for 700, false for 400. The font
// derives one from the other, so a contradicting pair could not match any font.
const Props kDefaultProps{u"MS Sans Serif", 80000, 400, 0, false, false, false, false};
const Props kArialProps{u"Arial", 120000, 700, 0, true, true, false, false};
const Props kCafeProps{u"Caf\u00E9", 82500, 400, 186, false, false, true, true};

class FontTest : public ::testing::Test {
 protected:
  // Paired with TearDown. Fonts held in locals of a test body are released before TearDown runs,
  // so none outlives CoUninitialize. The sandbox is a member, so it is in place before SetUp and
  // stays until after TearDown.
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }

  ComPtr<IFont> NewFont() {
    ComPtr<IFont> font;
    EXPECT_HR(S_OK, CoCreateInstance(CLSID_StdFont, font.Out()));
    return font;
  }
  // p.bold is not passed on, since FONTDESC has no such field; the weight decides it. A Props that
  // differs from another in bold alone gives the same font.
  ComPtr<IFont> FontFrom(const Props& p) {
    FONTDESC desc{sizeof(FONTDESC), nullptr,  {p.size},    p.weight,
                  p.charset,        p.italic, p.underline, p.strikethrough};
    // lpstrName is a non-const pointer and p is const, so the name is copied into a local that
    // lives until the creation call has returned.
    std::u16string name = p.name;
    desc.lpstrName = name.data();
    ComPtr<IFont> font;
    EXPECT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFont>(), font.OutVoid()));
    return font;
  }

  // The registry is empty: the font must be found without it.
  zelvo::testing::RegistrySandbox sandbox_;
};

TEST_F(FontTest, CreatedByClassIdentifierWithoutRegistryEntries) {
  ComPtr<IFont> font = NewFont();
  ASSERT_TRUE(font);
  ExpectProps(kDefaultProps, font.Get());

  EXPECT_TRUE(font.As<IFontDisp>());
  EXPECT_TRUE(font.As<IDispatch>());
  EXPECT_TRUE(font.As<IPersist>());
  EXPECT_TRUE(font.As<IPersistStreamInit>());
  ComPtr<IPersistStream> persist = font.As<IPersistStream>();
  ASSERT_TRUE(persist);
  CLSID clsid{};
  EXPECT_HR(S_OK, persist->GetClassID(&clsid));
  EXPECT_EQ(CLSID_StdFont, clsid);
  // Every interface belongs to one object.
  EXPECT_TRUE(IsSameObject(font.As<IPersistStreamInit>().Get(), font.As<IFontDisp>().Get()));

  // A non-null outer object asks for aggregation. IUnknown is the interface COM requires for that,
  // so the refusal cannot be blamed on the interface identifier.
  ComPtr<IUnknown> unknown;
  EXPECT_HR(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_StdFont, font.Get(), CLSCTX_INPROC_SERVER,
                                                    IidOf<IUnknown>(), unknown.OutVoid()));
}

TEST_F(FontTest, BoldFollowsWeight) {
  ComPtr<IFont> font = NewFont();
  struct Case {
    SHORT weight;
    BOOL bold;
  };
  // The border lies between 699 and 700. -1 shows that the weight is compared as a signed number;
  // taken as unsigned it would be 65535 and count as bold.
  const Case kCases[] = {{0, FALSE}, {400, FALSE}, {699, FALSE}, {700, TRUE}, {900, TRUE}, {-1, FALSE}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.weight);
    EXPECT_HR(S_OK, font->put_Weight(c.weight));
    // Starts at neither TRUE nor FALSE, so a getter that left it untouched would fail the
    // comparison.
    BOOL bold = 2;
    EXPECT_HR(S_OK, font->get_Bold(&bold));
    EXPECT_EQ(c.bold, bold);
  }

  SHORT weight = 0;
  // Starts from 900 to show that put_Bold sets a fixed weight, 400 or 700, instead of restoring or
  // adjusting the previous one.
  ASSERT_HR(S_OK, font->put_Weight(900));
  ASSERT_HR(S_OK, font->put_Bold(FALSE));
  EXPECT_HR(S_OK, font->get_Weight(&weight));
  EXPECT_EQ(400, weight);
  ASSERT_HR(S_OK, font->put_Bold(5));  // any non-zero BOOL is true
  EXPECT_HR(S_OK, font->get_Weight(&weight));
  EXPECT_EQ(700, weight);
}

TEST_F(FontTest, PropertiesKeepWhatIsPutAndRefuseInvalidSizes) {
  ComPtr<IFont> font = NewFont();
  Bstr name(u"Courier New");
  ASSERT_HR(S_OK, font->put_Name(name));
  ASSERT_HR(S_OK, font->put_Size(CY{105000}));
  ASSERT_HR(S_OK, font->put_Charset(2));
  ASSERT_HR(S_OK, font->put_Italic(TRUE));
  ASSERT_HR(S_OK, font->put_Underline(TRUE));
  ASSERT_HR(S_OK, font->put_Strikethrough(TRUE));
  ExpectProps({u"Courier New", 105000, 400, 2, false, true, true, true}, font.Get());

  // Valid sizes run from 0 to 0xFFFFFFFF. The cases are the values just outside that range on
  // either side, plus a whole negative point.
  for (LONGLONG size : {-1LL, -10000LL, 0x100000000LL}) {
    SCOPED_TRACE(size);
    EXPECT_HR(kFontInvalidPropertyValue, font->put_Size(CY{size}));
  }
  CY size{};
  // A refused put leaves the earlier 10.5 pt in place. Both ends of the range are then accepted.
  EXPECT_HR(S_OK, font->get_Size(&size));
  EXPECT_EQ(105000, size.int64);
  EXPECT_HR(S_OK, font->put_Size(CY{0}));
  EXPECT_HR(S_OK, font->put_Size(CY{0xFFFFFFFFLL}));

  // A null BSTR is the usual form of an empty string, so it is a valid name and reads back as
  // empty.
  EXPECT_HR(S_OK, font->put_Name(nullptr));
  Bstr empty;
  EXPECT_HR(S_OK, font->get_Name(empty.Out()));
  EXPECT_TRUE(empty.Empty());

  EXPECT_HR(E_POINTER, font->get_Name(nullptr));
  EXPECT_HR(E_POINTER, font->get_Size(nullptr));
  EXPECT_HR(E_POINTER, font->get_Bold(nullptr));
  EXPECT_HR(E_POINTER, font->get_Weight(nullptr));
}

TEST_F(FontTest, MembersThatNeedADeviceAnswerNotImplemented) {
  ComPtr<IFont> font = NewFont();
  // A non-null start value makes it visible that the getter clears the handle even though it
  // fails.
  HFONT handle = reinterpret_cast<HFONT>(1);
  EXPECT_HR(E_NOTIMPL, font->get_hFont(&handle));
  EXPECT_EQ(nullptr, handle);
  EXPECT_HR(E_NOTIMPL, font->QueryTextMetrics(nullptr));
  EXPECT_HR(E_NOTIMPL, font->AddRefHfont(nullptr));
  EXPECT_HR(E_NOTIMPL, font->ReleaseHfont(nullptr));
  EXPECT_HR(S_OK, font->SetHdc(nullptr));
  // The ratio is accepted without a device, but neither of its two terms may be zero.
  EXPECT_HR(S_OK, font->SetRatio(96, 2540));
  EXPECT_HR(E_INVALIDARG, font->SetRatio(0, 2540));
  EXPECT_HR(E_INVALIDARG, font->SetRatio(96, 0));
}

TEST_F(FontTest, OleCreateFontIndirectTakesTheDescription) {
  ExpectProps(kCafeProps, FontFrom(kCafeProps).Get());

  // A null description yields the default font. This differs from a description whose name is
  // null, which gives an empty name below, not "MS Sans Serif".
  ComPtr<IFontDisp> by_default;
  ASSERT_HR(S_OK, OleCreateFontIndirect(nullptr, IidOf<IFontDisp>(), by_default.OutVoid()));
  ExpectProps(kDefaultProps, by_default.As<IFont>().Get());

  FONTDESC desc{sizeof(FONTDESC), nullptr, {120000}, 400, 0, FALSE, FALSE, FALSE};
  ComPtr<IFont> unnamed;
  ASSERT_HR(S_OK, OleCreateFontIndirect(&desc, IidOf<IFont>(), unnamed.OutVoid()));
  EXPECT_EQ(u"", Read(unnamed.Get()).name);

  desc.cySize.int64 = -1;
  // Points at something non-null so that the check below proves the output is cleared on failure.
  // The bad size is reported here as E_INVALIDARG, whereas put_Size answers
  // kFontInvalidPropertyValue.
  void* out = &desc;
  EXPECT_HR(E_INVALIDARG, OleCreateFontIndirect(&desc, IidOf<IFont>(), &out));
  EXPECT_EQ(nullptr, out);
  // Makes the description valid again, so that the unsupported interface is the one remaining
  // reason to fail.
  desc.cySize.int64 = 1;
  out = &desc;
  EXPECT_HR(E_NOINTERFACE, OleCreateFontIndirect(&desc, IidOf<IStream>(), &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_HR(E_POINTER, OleCreateFontIndirect(&desc, IidOf<IFont>(), nullptr));
}

TEST_F(FontTest, IsEqualComparesEveryProperty) {
  ComPtr<IFont> font = FontFrom(kCafeProps);
  EXPECT_HR(S_OK, font->IsEqual(font.Get()));
  EXPECT_HR(E_POINTER, font->IsEqual(nullptr));

  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(Props*);
    HRESULT expected;
  };
  // Each row after the first changes one property of kCafeProps. Names compare without regard to
  // case, beyond ASCII too: É equals é, but a plain e does not. Weight 401 leaves bold at false,
  // so the difference must come from the weight itself. Bold has no row because it follows from
  // the weight.
  const Case kCases[] = {
      {"same", [](Props*) {}, S_OK},
      {"name case", [](Props* p) { p->name = u"CAF\u00C9"; }, S_OK},
      {"name", [](Props* p) { p->name = u"Cafe"; }, S_FALSE},
      {"size", [](Props* p) { p->size += 1; }, S_FALSE},
      {"weight", [](Props* p) { p->weight = 401; }, S_FALSE},
      {"charset", [](Props* p) { p->charset = 0; }, S_FALSE},
      {"italic", [](Props* p) { p->italic = true; }, S_FALSE},
      {"underline", [](Props* p) { p->underline = false; }, S_FALSE},
      {"strikethrough", [](Props* p) { p->strikethrough = false; }, S_FALSE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Props other = kCafeProps;
    c.change(&other);
    ComPtr<IFont> other_font = FontFrom(other);
    // Checked in both directions, since the comparison must not depend on which font is asked.
    EXPECT_HR(c.expected, font->IsEqual(other_font.Get()));
    EXPECT_HR(c.expected, other_font->IsEqual(font.Get()));
  }
}

TEST_F(FontTest, CloneIsAnIndependentCopy) {
  ComPtr<IFont> font = FontFrom(kArialProps);
  ComPtr<IFont> clone;
  ASSERT_HR(S_OK, font->Clone(clone.Out()));
  ASSERT_TRUE(clone);
  EXPECT_FALSE(IsSameObject(font.Get(), clone.Get()));
  ExpectProps(kArialProps, clone.Get());
  EXPECT_HR(S_OK, font->IsEqual(clone.Get()));

  // Dropping bold also moves the clone's weight from 700 to 400, so the original is checked
  // against changes to two stored values, weight and name.
  ASSERT_HR(S_OK, clone->put_Bold(FALSE));
  Bstr name(u"Tahoma");
  ASSERT_HR(S_OK, clone->put_Name(name));
  ExpectProps(kArialProps, font.Get());
  EXPECT_HR(S_FALSE, font->IsEqual(clone.Get()));
  EXPECT_HR(E_POINTER, font->Clone(nullptr));
}

// The dispatch view, called the way script callers do: names first, then Invoke.
class FontDispTest : public FontTest {
 protected:
  DISPID IdOf(IDispatch* disp, const char16_t* name) {
    // GetIDsOfNames takes non-const strings, hence the local copy.
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    // A start value that matches no expected identifier, so a lookup that reports success without
    // storing anything is noticed.
    DISPID id = 12345;
    EXPECT_HR(S_OK, disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    return id;
  }
  HRESULT Get(IDispatch* disp, const char16_t* name, Variant* result) {
    return DispCall(disp, IdOf(disp, name), DISPATCH_PROPERTYGET, {}, result->Out());
  }
  HRESULT Put(IDispatch* disp, const char16_t* name, Variant value) {
    // A plain VARIANT has no destructor, so args releases nothing. The parameter value keeps its
    // content alive until the call has returned.
    VARIANT args[] = {value};
    return DispCall(disp, IdOf(disp, name), DISPATCH_PROPERTYPUT, args, nullptr);
  }
};

TEST_F(FontDispTest, NamesHaveTheirDispatchIdentifiers) {
  ComPtr<IFontDisp> disp = FontFrom(kArialProps).As<IFontDisp>();
  ASSERT_TRUE(disp);
  struct Case {
    const char16_t* name;
    DISPID id;
  };
  // The last two rows show that lookup ignores case.
  const Case kCases[] = {{u"Name", 0},      {u"Size", 2},          {u"Bold", 3},   {u"Italic", 4},
                         {u"Underline", 5}, {u"Strikethrough", 6}, {u"Weight", 7}, {u"Charset", 8},
                         {u"bOLD", 3},      {u"SIZE", 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    EXPECT_EQ(c.id, IdOf(disp.Get(), c.name));
  }
  std::u16string unknown = u"Color";
  LPOLESTR names[] = {unknown.data()};
  // Starts at 0, which is the valid identifier of Name, to prove that a failed lookup overwrites
  // it with DISPID_UNKNOWN.
  DISPID id = 0;
  EXPECT_HR(DISP_E_UNKNOWNNAME, disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
  EXPECT_EQ(DISPID_UNKNOWN, id);
}

TEST_F(FontDispTest, GetsGiveTheirVariantTypes) {
  // Through the plain IDispatch, as a late-bound caller gets it.
  ComPtr<IDispatch> disp = FontFrom(kCafeProps).As<IDispatch>();
  ASSERT_TRUE(disp);
  Variant value;
  ASSERT_HR(S_OK, Get(disp.Get(), u"Name", &value));
  // The type is asserted before the value is read, here and below, because reading another member
  // of the union would give a meaningless result or a bad pointer.
  ASSERT_EQ(VT_BSTR, value.vt);
  EXPECT_EQ(u"Caf\u00E9", std::u16string(value.bstrVal));
  ASSERT_HR(S_OK, Get(disp.Get(), u"Size", &value));
  ASSERT_EQ(VT_CY, value.vt);
  EXPECT_EQ(82500, value.cyVal.int64);
  ASSERT_HR(S_OK, Get(disp.Get(), u"Underline", &value));
  ASSERT_EQ(VT_BOOL, value.vt);
  // VARIANT_TRUE is -1, not the TRUE of a BOOL, so the font's flag has to be converted and not
  // just copied.
  EXPECT_EQ(VARIANT_TRUE, value.boolVal);
  ASSERT_HR(S_OK, Get(disp.Get(), u"Bold", &value));
  ASSERT_EQ(VT_BOOL, value.vt);
  EXPECT_EQ(VARIANT_FALSE, value.boolVal);
  ASSERT_HR(S_OK, Get(disp.Get(), u"Charset", &value));
  ASSERT_EQ(VT_I2, value.vt);
  EXPECT_EQ(186, value.iVal);
  ASSERT_HR(S_OK, Get(disp.Get(), u"Weight", &value));
  ASSERT_EQ(VT_I2, value.vt);
  EXPECT_EQ(400, value.iVal);
}

TEST_F(FontDispTest, PutsCoerceAndReachTheFont) {
  ComPtr<IFont> font = NewFont();
  ComPtr<IDispatch> disp = font.As<IDispatch>();
  // Numbers put as a size are points and are scaled on conversion to currency: 12 becomes 120000,
  // and 10.5 further down becomes 105000.
  ASSERT_HR(S_OK, Put(disp.Get(), u"Size", Variant(LONG{12})));
  ASSERT_HR(S_OK, Put(disp.Get(), u"Bold", Variant(true)));
  ASSERT_HR(S_OK, Put(disp.Get(), u"Italic", Variant(LONG{1})));
  ASSERT_HR(S_OK, Put(disp.Get(), u"Name", Variant(u"Verdana")));
  ASSERT_HR(S_OK, Put(disp.Get(), u"Charset", Variant(u"161")));
  // Weight was never put; its 700 comes from Bold. Charset 161 was converted from a string.
  ExpectProps({u"Verdana", 120000, 700, 161, true, true, false, false}, font.Get());
  ASSERT_HR(S_OK, Put(disp.Get(), u"Size", Variant(10.5)));
  ASSERT_HR(S_OK, Put(disp.Get(), u"Weight", Variant(LONG{300})));
  CY size{};
  SHORT weight = 0;
  EXPECT_HR(S_OK, font->get_Size(&size));
  EXPECT_HR(S_OK, font->get_Weight(&weight));
  EXPECT_EQ(105000, size.int64);
  EXPECT_EQ(300, weight);

  // Values that cannot be converted fail with the conversion's own code and never reach the font:
  // "big" is no number, and 70000 exceeds the 32767 that a SHORT can hold.
  EXPECT_HR(DISP_E_TYPEMISMATCH, Put(disp.Get(), u"Size", Variant(u"big")));
  EXPECT_HR(DISP_E_OVERFLOW, Put(disp.Get(), u"Weight", Variant(LONG{70000})));

  // A refused value comes back as an exception that carries the font's code.
  VARIANT args[] = {Variant(LONG{-1})};
  // A property put must name its value argument DISPID_PROPERTYPUT. The call is written out here,
  // without the Put helper, because the test needs the EXCEPINFO.
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, &put_id, 1, 1};
  EXCEPINFO info{};
  EXPECT_HR(DISP_E_EXCEPTION, disp->Invoke(DISPID_FONT_SIZE, IID_NULL, LOCALE_USER_DEFAULT,
                                           DISPATCH_PROPERTYPUT, &params, nullptr, &info, nullptr));
  // The caller of Invoke owns the strings in EXCEPINFO, so they are adopted to be freed at the end
  // of the test.
  Bstr source = Bstr::Adopt(info.bstrSource), description = Bstr::Adopt(info.bstrDescription),
       help = Bstr::Adopt(info.bstrHelpFile);
  EXPECT_HR(kFontInvalidPropertyValue, info.scode);
  EXPECT_HR(S_OK, font->get_Size(&size));
  EXPECT_EQ(105000, size.int64);
}

class FontPersistTest : public FontTest {
 protected:
  // Saves into a fresh stream and returns everything written. With clear_dirty left at TRUE the
  // font counts as unchanged afterwards, which matters to tests that look at IsDirty.
  std::string Save(IFont* font, BOOL clear_dirty = TRUE) {
    ComPtr<IPersistStream> persist = ComPtr<IFont>(font).As<IPersistStream>();
    ComPtr<TestStream> stream = MakeStream();
    EXPECT_HR(S_OK, persist->Save(stream.Get(), clear_dirty));
    return stream->data();
  }
  HRESULT Load(IFont* font, IStream* stream) {
    return ComPtr<IFont>(font).As<IPersistStream>()->Load(stream);
  }
};

TEST_F(FontPersistTest, SaveWritesTheKnownBytes) {
  struct Case {
    const char* what;
    const Props* props;
    const std::string* bytes;
  };
  const Case kCases[] = {{"Arial", &kArialProps, &kArialBytes}, {"Cafe", &kCafeProps, &kCafeBytes}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ComPtr<IFont> font = FontFrom(*c.props);
    EXPECT_EQ(*c.bytes, Save(font.Get()));
    ULARGE_INTEGER size_max{};
    EXPECT_HR(S_OK, font.As<IPersistStream>()->GetSizeMax(&size_max));
    // The maximum is exact, not an estimate: 11 bytes before the name plus one per name byte, so
    // 16 for Arial and 15 for Café.
    EXPECT_EQ(c.bytes->size(), size_max.QuadPart);
  }
}

TEST_F(FontPersistTest, LoadReadsOneRecordAndStopsAfterIt) {
  struct Case {
    const char* what;
    const Props* props;
    const std::string* bytes;
    ULONG chunk;
  };
  const Case kCases[] = {{"Arial", &kArialProps, &kArialBytes, 0},
                         {"Cafe", &kCafeProps, &kCafeBytes, 0},
                         {"Cafe read a byte at a time", &kCafeProps, &kCafeBytes, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ComPtr<IFont> font = NewFont();
    // The extra "next" stands for whatever a container stores after the font. Load must leave it
    // unread, so it cannot read ahead in larger blocks.
    ComPtr<TestStream> stream = MakeStream(*c.bytes + "next", c.chunk);
    ASSERT_HR(S_OK, Load(font.Get(), stream.Get()));
    ExpectProps(*c.props, font.Get());
    EXPECT_EQ("next", stream->Rest());
  }
}

TEST_F(FontPersistTest, SavedFontsLoadBackEqual) {
  // Values at the edges: the largest size, a negative weight, the largest SHORT as charset, and a
  // euro sign, which is outside Latin-1 but has a single byte in Windows-1252.
  ComPtr<IFont> font = FontFrom({u"\u20ACuro Sans", 0xFFFFFFFFLL, -5, 0x7FFF, false, true, true, false});
  ComPtr<IFont> loaded = NewFont();
  ASSERT_HR(S_OK, Load(loaded.Get(), MakeStream(Save(font.Get())).Get()));
  EXPECT_HR(S_OK, font->IsEqual(loaded.Get()));
}

TEST_F(FontPersistTest, NamesAreWrittenInTheAnsiCodePageAndCutAt255Bytes) {
  ComPtr<IFont> font = NewFont();
  Bstr name(u"A\u4E2DB");  // no Windows-1252 form for the middle character
  ASSERT_HR(S_OK, font->put_Name(name));
  std::string bytes = Save(font.Get());
  // Offset 10 holds the length byte, followed by the name. The unmappable character becomes one
  // '?', so the length is 3.
  EXPECT_EQ(Bytes({0x03, 'A', '?', 'B'}), bytes.substr(10));

  Bstr long_name(std::u16string(300, u'x'));
  ASSERT_HR(S_OK, font->put_Name(long_name));
  bytes = Save(font.Get());
  // The length is stored in a single byte, so 300 characters are cut to 255 and Save still
  // succeeds. GetSizeMax has to take the cut into account, giving 266 and not 311.
  ASSERT_EQ(11u + 255u, bytes.size());
  // The cast is needed because char may be signed, in which case the byte 0xFF would compare as
  // -1.
  EXPECT_EQ(0xFF, static_cast<unsigned char>(bytes[10]));
  ULARGE_INTEGER size_max{};
  EXPECT_HR(S_OK, font.As<IPersistStream>()->GetSizeMax(&size_max));
  EXPECT_EQ(bytes.size(), size_max.QuadPart);
  ComPtr<IFont> loaded = NewFont();
  ASSERT_HR(S_OK, Load(loaded.Get(), MakeStream(bytes).Get()));
  EXPECT_EQ(std::u16string(255, u'x'), Read(loaded.Get()).name);
}

TEST_F(FontPersistTest, TruncatedOrForeignRecordsAreRefusedAndLeaveTheFontAlone) {
  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Covers every proper prefix, from an empty stream to a record lacking just the last byte of its
  // name.
  for (size_t n = 0; n < kCafeBytes.size(); ++n)
    cases.push_back({"first " + std::to_string(n) + " bytes", kCafeBytes.substr(0, n)});
  std::string version0 = kCafeBytes;
  version0[0] = 0x00;
  std::string version2 = kCafeBytes;
  version2[0] = 0x02;
  // Claims 255 name bytes while only 4 follow.
  std::string long_length = kCafeBytes;
  long_length[10] = static_cast<char>(0xFF);
  cases.push_back({"version 0", version0});
  cases.push_back({"version 2", version2});
  cases.push_back({"name length past the end", long_length});
  cases.push_back({"text", "not a font at all"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from a font that differs from the record in each property. If Load stored fields
    // while still reading, a record cut inside the name would already have changed the size or
    // weight.
    ComPtr<IFont> font = FontFrom(kArialProps);
    EXPECT_HR(E_FAIL, Load(font.Get(), MakeStream(c.bytes).Get()));
    ExpectProps(kArialProps, font.Get());
  }

  ComPtr<IFont> font = FontFrom(kArialProps);
  ComPtr<TestStream> failing = MakeStream(kCafeBytes);
  // An error from the stream is passed on unchanged, unlike a record that merely ends too soon,
  // which gives E_FAIL.
  failing->read_failure = STG_E_READFAULT;
  EXPECT_HR(STG_E_READFAULT, Load(font.Get(), failing.Get()));
  ExpectProps(kArialProps, font.Get());
  EXPECT_HR(E_POINTER, Load(font.Get(), nullptr));
}

TEST_F(FontPersistTest, UnknownFlagBitsAreIgnored) {
  std::string bytes = kCafeBytes;
  // Sets bit 0 and the four high bits on top of the record's own 0x0C, giving 0xFD. Bit 0x02,
  // which marks italic, stays clear, so the result must still equal kCafeProps.
  bytes[3] = static_cast<char>(0xF1 | 0x0C);
  ComPtr<IFont> font = NewFont();
  ASSERT_HR(S_OK, Load(font.Get(), MakeStream(bytes).Get()));
  ExpectProps(kCafeProps, font.Get());
}

TEST_F(FontPersistTest, DirtyUntilLoadedOrSaved) {
  ComPtr<IFont> font = NewFont();
  ComPtr<IPersistStreamInit> persist = font.As<IPersistStreamInit>();
  // IsDirty answers S_OK for changed and S_FALSE for unchanged. Both are success codes, so
  // SUCCEEDED cannot tell them apart. A new font counts as changed until it is first saved or
  // loaded.
  EXPECT_HR(S_OK, persist->IsDirty());
  Save(font.Get(), FALSE);
  EXPECT_HR(S_OK, persist->IsDirty());
  Save(font.Get(), TRUE);
  EXPECT_HR(S_FALSE, persist->IsDirty());
  ASSERT_HR(S_OK, font->put_Italic(TRUE));
  EXPECT_HR(S_OK, persist->IsDirty());
  ASSERT_HR(S_OK, persist->Load(MakeStream(kArialBytes).Get()));
  EXPECT_HR(S_FALSE, persist->IsDirty());

  // InitNew discards the loaded Arial for the defaults and marks the font as changed again, the
  // same state as a newly created one.
  ASSERT_HR(S_OK, persist->InitNew());
  ExpectProps(kDefaultProps, font.Get());
  EXPECT_HR(S_OK, persist->IsDirty());
}

}  // namespace
