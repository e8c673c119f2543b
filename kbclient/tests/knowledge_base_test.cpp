// ZKnowledgeBase as its hosts use it: created by class identifier, settings, shortcut files,
// the version check against the stand-in server, events.
#include "kbclient/src/knowledge_base.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "kbclient_test_support.h"
#include "testing/scoped_env.h"

namespace {

using kbclient_test::TakeRaised;
using kbclient_test::Utf8;

// Binary mode keeps CR LF pairs as they stand in the file, which the byte comparisons below rely
// on. A file that cannot be opened reads as the empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// Saves file under name in a child process that first runs prepare (a file size limit,
/// another user), so that what prepare changes stays in the child; E_UNEXPECTED when the
/// child could not run or prepare failed.
HRESULT SaveInChild(IPersistFile* file, BSTR name, const std::function<bool()>& prepare) {
  // The child sends its HRESULT back through this pipe, as an exit status is too narrow to carry
  // one.
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return E_UNEXPECTED;
  const pid_t child = fork();
  if (child == 0) {
    // The child works on its own copy of the knowledge base, so the save leaves the parent's
    // object as it was and file and name stay valid pointers here.
    const HRESULT hr = prepare() ? file->Save(name, FALSE) : E_UNEXPECTED;
    (void)!write(pipe_ends[1], &hr, sizeof hr);
    // Leaves without running exit handlers or destructors: the child shares the test program's
    // state, and a normal exit would run the parent's clean-up and flush its buffered output a
    // second time.
    _exit(0);
  }
  // Must come before the read: while the parent holds a write end itself, a child that dies
  // without writing would leave the read waiting forever instead of giving end of file.
  close(pipe_ends[1]);
  HRESULT saved = E_UNEXPECTED;
  // A failed fork, an early end of file or a short read all count as the child not having run, so
  // a half-written HRESULT is never returned.
  if (child < 0 || read(pipe_ends[0], &saved, sizeof saved) != static_cast<ssize_t>(sizeof saved))
    saved = E_UNEXPECTED;
  close(pipe_ends[0]);
  // Reaps the child once its answer is in; after a failed fork there is none to wait for.
  if (child > 0) waitpid(child, nullptr, 0);
  return saved;
}

/// A sink of the knowledge base's events: records them and answers AuthInfo as told.
class Sink final : public kbclient_test::EventSinkBase<Sink, DIID__IZKnowledgeBaseEvents> {
 public:
  // Takes its arguments by position. With three of them the status is rgvarg[2], the realm
  // rgvarg[1] and the knowledge base rgvarg[0]; the event is recorded before any answer is given,
  // so a vetoed or cancelled one is in the list too.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // Arguments arrive reversed: the status is the last, the knowledge base the first.
    LONG* status = params->rgvarg[params->cArgs - 1].plVal;
    // The realm is read for event 3 alone: in an event with two arguments the same slot,
    // rgvarg[1], holds the status pointer and not a string.
    std::string realm = id == 3 ? Utf8(params->rgvarg[1].bstrVal) : "";
    // Event 3 is kept with its realm, as in "3:ZKnowledgeBase"; the others are the bare number, as
    // in "2".
    events.push_back(std::to_string(id) + (id == 3 ? ":" + realm : ""));
    ComPtr<IZKnowledgeBase> kb;
    params->rgvarg[0].pdispVal->QueryInterface(IidOf<IZKnowledgeBase>(), kb.OutVoid());
    // The handler gets the knowledge base that fired, so it can put credentials on it while the
    // event is still running. It may also write the status; left alone, the status keeps the
    // caller's value.
    if (id == 3 && on_auth_info) on_auth_info(kb.Get(), realm, status);
    if (id == 2 && veto_close) *status = zlvEventStatusCancel;
    return S_OK;
  }

  // Events in the order they were fired, from whichever knowledge bases the sink is advised on.
  std::vector<std::string> events;
  std::function<void(IZKnowledgeBase*, const std::string&, LONG*)> on_auth_info;
  // While true, event 2 is answered with a cancel, which makes Close return S_FALSE.
  bool veto_close = false;
};

class KnowledgeBaseTest : public kbclient_test::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    // The class has to be registered in the sandbox before the next call can create an object from
    // its identifier.
    ASSERT_HR(S_OK, sandbox_.RegisterLibrary(ZIO_PATH));
    ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                     kb_.OutVoid()));
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders.
    dir_ = std::filesystem::temp_directory_path() / ("zio-kb-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Names the key file that password protection uses for the length of the test. It lies in
    // dir_, so it goes away with the folder and shows up when a test lists it.
    key_ = std::make_unique<zelvo::testing::ScopedEnv>("ZELVO_KEY_FILE", (dir_ / "protect.key").string());
  }
  void TearDown() override {
    // Released first, because the final release still fires an event and should run while the
    // folder and the base fixture are in place.
    kb_.Reset();
    std::filesystem::remove_all(dir_);
    ServerTest::TearDown();
  }
  // The assertion inside ends just this helper: if it fails, the calling test is marked as failed
  // but runs on.
  void PointAtServer() { ASSERT_HR(S_OK, kb_->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get())); }
  // Reads a per-realm string of kb_ through a pointer to its getter. A null realm is passed as a
  // null BSTR and u"" as an empty one, so tests can tell the two apart; a null result comes back
  // as "(null)", distinct from an empty string.
  std::string Get(HRESULT (STDMETHODCALLTYPE IZKnowledgeBase::*getter)(BSTR, BSTR*), const char16_t* realm) {
    Bstr value;
    // The temporary Bstr lives until the whole expression ends, so the getter sees a valid realm.
    EXPECT_HR(S_OK, (kb_.Get()->*getter)(realm ? Bstr(realm).Get() : nullptr, value.Out()));
    return value.Get() ? Utf8(value.Get()) : "(null)";
  }
  // Connects a new sink to kb_. Pass cookie when the test has to unadvise; without it the cookie
  // is dropped and the connection lasts as long as the knowledge base keeps it.
  ComPtr<Sink> Advise(DWORD* cookie = nullptr) {
    ComPtr<Sink> sink;
    EXPECT_HR(S_OK, Sink::Create(&sink));
    DWORD ignored = 0;
    EXPECT_HR(S_OK, AtlAdvise(kb_.Get(), static_cast<IDispatch*>(sink.Get()), DIID__IZKnowledgeBaseEvents,
                              cookie ? cookie : &ignored));
    return sink;
  }

  ComPtr<IZKnowledgeBase> kb_;
  std::filesystem::path dir_;
  // Held by pointer so that it can be made in SetUp, once dir_ is known; its destructor ends the
  // override.
  std::unique_ptr<zelvo::testing::ScopedEnv> key_;
};

TEST_F(KnowledgeBaseTest, TheServerReadsBackInCanonicalForm) {
  struct Case {
    const char16_t* stored;
    const char* canonical;
  } cases[] = {
      {u"servidor", "http://servidor/"},
      {u"HTTP://servidor/kb", "HTTP://servidor/kb/"},
      {u"https://servidor/", "https://servidor/"},
      {u"HTTPS://servidor:8443/kb", "HTTPS://servidor:8443/kb/"},
      {u"ftp://servidor", "ftp://servidor/"},
      {u"C:\\datos", "C:\\datos\\"},
      {u"\\\\equipo\\kb\\", "\\\\equipo\\kb\\"},
      {u"", "(null)"},
  };
  // The rows share one knowledge base, so the last one also shows that putting an empty string
  // takes away the server set before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.canonical);
    ASSERT_HR(S_OK, kb_->put_Server(Bstr(c.stored).Get()));
    Bstr value;
    ASSERT_HR(S_OK, kb_->get_Server(value.Out()));
    EXPECT_EQ(c.canonical, value.Get() ? Utf8(value.Get()) : "(null)");
  }
}

TEST_F(KnowledgeBaseTest, RealmsFallBackToTheFirstRecord) {
  // With no record at all there is nothing to fall back to, and the getter still succeeds with a
  // null string.
  EXPECT_EQ("(null)", Get(&IZKnowledgeBase::get_Username, u"Otro"));
  // A null realm writes to the first record, the one that unknown and empty realms are answered
  // from below.
  ASSERT_HR(S_OK, kb_->put_Username(nullptr, Bstr(u"ana").Get()));
  ASSERT_HR(S_OK, kb_->put_Username(Bstr(u"Pasarela").Get(), Bstr(u"luis").Get()));
  EXPECT_EQ("ana", Get(&IZKnowledgeBase::get_Username, u"Otro"));
  EXPECT_EQ("ana", Get(&IZKnowledgeBase::get_Username, u""));
  EXPECT_EQ("luis", Get(&IZKnowledgeBase::get_Username, u"Pasarela"));
  // This record exists but has no password, and neither has the first one, so the answer is null.
  EXPECT_EQ("(null)", Get(&IZKnowledgeBase::get_Password, u"Pasarela"));

  BOOL side = 0;
  // Just VARIANT_TRUE, which is -1, counts as true here: a put of 1 is accepted with S_OK but
  // reads back as false.
  ASSERT_HR(S_OK, kb_->put_ServerSide(1));
  ASSERT_HR(S_OK, kb_->get_ServerSide(&side));
  EXPECT_EQ(VARIANT_FALSE, side);
  ASSERT_HR(S_OK, kb_->put_ServerSide(VARIANT_TRUE));
  ASSERT_HR(S_OK, kb_->get_ServerSide(&side));
  EXPECT_EQ(VARIANT_TRUE, side);
}

TEST_F(KnowledgeBaseTest, ShortcutFilesRoundTripWithTheirPasswordsProtected) {
  ASSERT_HR(S_OK, kb_->put_Server(Bstr(u"kb.ejemplo").Get()));
  // The extremes for signed and unsigned: -1 is written as 4294967295 for the 32-bit timeout and
  // as 65535 for the 16-bit port, and must come back as -1 from both.
  ASSERT_HR(S_OK, kb_->put_Timeout(-1));
  ASSERT_HR(S_OK, kb_->put_ProxyPort(-1));
  ASSERT_HR(S_OK, kb_->put_Method(Bstr(u"WININET").Get()));
  ASSERT_HR(S_OK, kb_->put_Username(nullptr, Bstr(u"ana").Get()));
  // Quotes and a non-ASCII letter check that the password survives encoding, protection and the
  // XML attribute unharmed.
  ASSERT_HR(S_OK, kb_->put_Password(nullptr, Bstr(u"contraseña \"secreta\"").Get()));
  // Goes into a second record, so the file has to carry more than one realm.
  ASSERT_HR(S_OK, kb_->put_Prefix(Bstr(u"Pasarela").Get(), Bstr(u"dom\\").Get()));
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  const std::filesystem::path path = dir_ / "base.zkb";
  ASSERT_HR(S_OK, file->Save(Bstr(Utf8ToUtf16(path.string())).Get(), FALSE));
  const std::string text = ReadFile(path);
  EXPECT_NE(std::string::npos, text.find("timeout=\"4294967295\"")) << text;
  EXPECT_NE(std::string::npos, text.find("port=\"65535\"")) << text;
  EXPECT_NE(std::string::npos, text.find("protectedpassword=")) << text;
  EXPECT_EQ(std::string::npos, text.find("secreta")) << text;
  // The leading space matters: without it the search would also match the end of
  // protectedpassword=.
  EXPECT_EQ(std::string::npos, text.find(" password=")) << text;

  // A second object does the loading, so what it answers can have come from the file alone.
  ComPtr<IZKnowledgeBase> other;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                   other.OutVoid()));
  ComPtr<IPersistFile> other_file;
  ASSERT_HR(S_OK, other.As(&other_file));
  ASSERT_HR(S_OK, other_file->Load(Bstr(Utf8ToUtf16(path.string())).Get(), 0));
  LONG timeout = 0;
  SHORT port = 0;
  other->get_Timeout(&timeout);
  other->get_ProxyPort(&port);
  EXPECT_EQ(-1, timeout);
  EXPECT_EQ(-1, port);
  Bstr password, prefix, server;
  other->get_Password(nullptr, password.Out());
  other->get_Prefix(Bstr(u"Pasarela").Get(), prefix.Out());
  other->get_Server(server.Out());
  EXPECT_EQ("contraseña \"secreta\"", Utf8(password.Get()));
  EXPECT_EQ("dom\\", Utf8(prefix.Get()));
  // The address was put as "kb.ejemplo" and comes back in canonical form.
  EXPECT_EQ("http://kb.ejemplo/", Utf8(server.Get()));

  // Another user's key cannot read the password; everything else still loads.
  zelvo::testing::ScopedEnv other_key("ZELVO_KEY_FILE", (dir_ / "otra.key").string());
  ASSERT_HR(S_OK, other_file->Load(Bstr(Utf8ToUtf16(path.string())).Get(), 0));
  // The variable still holds the password of the first load; it is emptied so that the check below
  // sees what the getter gives now.
  password.Reset();
  other->get_Password(nullptr, password.Out());
  // The object had this password from the first load, so null also shows that loading again does
  // not keep the old one.
  EXPECT_EQ(nullptr, password.Get());
  Bstr user;
  other->get_Username(nullptr, user.Out());
  EXPECT_EQ("ana", Utf8(user.Get()));
}

TEST_F(KnowledgeBaseTest, ASaveCutShortLeavesTheOldShortcutFileWhole) {
  ASSERT_HR(S_OK, kb_->put_Server(Bstr(u"kb.ejemplo").Get()));
  ASSERT_HR(S_OK, kb_->put_Username(nullptr, Bstr(u"ana").Get()));
  ASSERT_HR(S_OK, kb_->put_Password(nullptr, Bstr(u"secreto").Get()));
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  const std::filesystem::path path = dir_ / "base.zkb";
  const Bstr name(Utf8ToUtf16(path.string()));
  // This first save makes both the shortcut file and, because there is a password to protect, the
  // key file.
  ASSERT_HR(S_OK, file->Save(name.Get(), FALSE));
  const std::string before = ReadFile(path);

  // The next save runs in a child process under a file size limit smaller than the file, as a
  // full disk would cut it; the child ignores SIGXFSZ so that the write fails instead.
  ASSERT_HR(S_OK, kb_->put_Server(Bstr(u"otro.ejemplo").Get()));
  const HRESULT saved = SaveInChild(file.Get(), name.Get(), [] {
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit alike are 64 bytes, fewer than the saved file needs, so the write breaks
    // off part way.
    const rlimit limit{64, 64};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
  EXPECT_HR(HRESULT_FROM_WIN32(29), saved);

  // Compares the bytes: neither a shortened file nor one with the new address may have taken the
  // old one's place.
  EXPECT_EQ(before, ReadFile(path));
  // kb_ already holds "otro.ejemplo", so a new object is needed to see what the file says.
  ComPtr<IZKnowledgeBase> other;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                   other.OutVoid()));
  ComPtr<IPersistFile> other_file;
  ASSERT_HR(S_OK, other.As(&other_file));
  ASSERT_HR(S_OK, other_file->Load(name.Get(), 0));
  Bstr server, password;
  other->get_Server(server.Out());
  other->get_Password(nullptr, password.Out());
  EXPECT_EQ("http://kb.ejemplo/", Utf8(server.Get()));
  EXPECT_EQ("secreto", Utf8(password.Get()));
  // Nothing is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
  // The order of a directory listing is unspecified, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  // protect.key belongs here, as SetUp places it in this folder; any further name would be a
  // leftover of the interrupted save.
  EXPECT_EQ((std::vector<std::string>{"base.zkb", "protect.key"}), names);
}

TEST_F(KnowledgeBaseTest, ASavedShortcutFileKeepsItsPermissionsUnlessItHoldsAPassword) {
  struct Case {
    const char16_t* password;
    // Saves under the name of a symbolic link to the file instead of the file's own.
    bool through_link;
    // Permissions of the target file before the save and those expected after it. A password
    // narrows 0644 to 0600, the owner alone; without one, 0640 and 0604 stay as they are.
    std::filesystem::perms before, after;
  } cases[] = {
      {nullptr, false, std::filesystem::perms(0640), std::filesystem::perms(0640)},
      {u"secreto", false, std::filesystem::perms(0644), std::filesystem::perms(0600)},
      {nullptr, true, std::filesystem::perms(0604), std::filesystem::perms(0604)},
  };
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  ASSERT_HR(S_OK, kb_->put_Server(Bstr(u"kb.ejemplo").Get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    const std::filesystem::path target = dir_ / "permisos.zkb";
    const std::filesystem::path link = dir_ / "enlace.zkb";
    // Each row starts from a new file, so permissions narrowed by the row before do not carry
    // over. Removing a name that does not exist is no error.
    std::filesystem::remove(target);
    std::filesystem::remove(link);
    // The unnamed stream closes at the end of the statement, so the old text is on disk before the
    // permissions change and the save begins.
    std::ofstream(target) << "<KnowledgeBase href='viejo'/>";
    std::filesystem::permissions(target, c.before);
    // The link holds a bare file name, which is resolved against the folder the link itself is in.
    if (c.through_link) std::filesystem::create_symlink(target.filename(), link);
    // A row without a password puts null, which takes away the one left by the row before;
    // otherwise the third row would be narrowed as well.
    ASSERT_HR(S_OK, kb_->put_Password(nullptr, Bstr(c.password).Get()));
    const std::filesystem::path named = c.through_link ? link : target;
    ASSERT_HR(S_OK, file->Save(Bstr(Utf8ToUtf16(named.string())).Get(), FALSE));
    // status follows the link, so this is the file's own mode; the mask leaves just the nine read,
    // write and execute bits.
    EXPECT_EQ(c.after, std::filesystem::status(target).permissions() & std::filesystem::perms::all);
    // Without this a save that did nothing would pass the permission check in the rows where the
    // mode stays the same.
    EXPECT_NE(std::string::npos, ReadFile(target).find("kb.ejemplo"));
    // The save has to write to the file behind the link, not put a plain file in the link's place.
    EXPECT_EQ(c.through_link, std::filesystem::is_symlink(link));
  }
}

TEST_F(KnowledgeBaseTest, AShortcutFileTheUserMayNotWriteIsNotReplaced) {
  // The folder lets anyone make files; the file itself is read-only. As root the save runs in
  // a child process as an ordinary user, whom the rights apply to.
  std::filesystem::permissions(dir_, std::filesystem::perms(0777));
  const std::filesystem::path path = dir_ / "solo-lectura.zkb";
  std::ofstream(path) << "<KnowledgeBase href='viejo'/>";
  std::filesystem::permissions(path, std::filesystem::perms(0444));
  ASSERT_HR(S_OK, kb_->put_Server(Bstr(u"nuevo").Get()));
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  const Bstr name(Utf8ToUtf16(path.string()));
  // Root is not held back by the file's mode, hence the child. There the group is given up before
  // the user, because a process that is no longer root may not change its group.
  const HRESULT saved = geteuid() != 0 ? file->Save(name.Get(), FALSE)
                                        : SaveInChild(file.Get(), name.Get(),
                                                      [] { return setgid(65534) == 0 && setuid(65534) == 0; });
  EXPECT_HR(HRESULT_FROM_WIN32(5), saved);
  // Replacing a file by renaming another over it needs rights on the folder alone, which everyone
  // has here; the old text shows that the file's own mode was respected too.
  EXPECT_EQ("<KnowledgeBase href='viejo'/>", ReadFile(path));
}

TEST_F(KnowledgeBaseTest, ShortcutFilesAreReadAsWritten) {
  struct Case {
    const char* what;
    const char* xml;
    const char* server;
    const char* proxy;
    const char* user;
    const char* password;
  } cases[] = {
      {"element names ignore case, attribute names do not",
       "<knowledgebase href='a' HREF='b'><authentication username='ana' password='plana'/></knowledgebase>", "http://a/",
       "(null)", "ana", "plana"},
      {"a Proxy before KnowledgeBase loses its values",
       "<r><Proxy server='p'/><KnowledgeBase href='a'/></r>", "http://a/", "(null)", "(null)", "(null)"},
      {"an empty attribute changes nothing",
       "<KnowledgeBase href='a'><Authentication username='ana'/><Authentication username=''/>"
       "<Proxy server='p' port='abc'/></KnowledgeBase>",
       "http://a/", "p", "ana", "(null)"},
  };
  // One knowledge base loads every row. The second row expects no user although the first one left
  // "ana", so a load must drop what earlier files set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = dir_ / "caso.xml";
    std::ofstream(path) << c.xml;
    ComPtr<IPersistFile> file;
    ASSERT_HR(S_OK, kb_.As(&file));
    ASSERT_HR(S_OK, file->Load(Bstr(Utf8ToUtf16(path.string())).Get(), 0));
    Bstr server, proxy;
    kb_->get_Server(server.Out());
    kb_->get_ProxyServer(proxy.Out());
    EXPECT_EQ(c.server, server.Get() ? Utf8(server.Get()) : "(null)");
    EXPECT_EQ(c.proxy, proxy.Get() ? Utf8(proxy.Get()) : "(null)");
    EXPECT_EQ(c.user, Get(&IZKnowledgeBase::get_Username, nullptr));
    EXPECT_EQ(c.password, Get(&IZKnowledgeBase::get_Password, nullptr));
  }
}

// What the settings do not hold (attributes and elements of other names, another user's
// protected password) is written back as it was read, laid out by the file's writer; a
// password of this user's own replaces the other one; what is kept is bounded, a whole
// element or attribute or none of it.
TEST_F(KnowledgeBaseTest, WhatTheSettingsDoNotHoldIsWrittenBackAsRead) {
  // 300 KB, used below once as an attribute value and once as an element's text, each too large to
  // be kept.
  const std::string huge(300 * 1024, 'x');
  const std::filesystem::path path = dir_ / "otro.zkb";
  // Mixes known settings with foreign attributes and elements at several levels. After comes
  // behind the oversized Big, so one part being dropped must not end the keeping of later ones.
  std::ofstream(path) << "<KnowledgeBase href='a' extra='1'><Note lang='es'>Texto y &amp;</Note>"
                         "<Extra><Item id='1'/></Extra>"
                         "<Authentication realm='' username='otro' protectedpassword='QUJD' note='n'><Hint/>"
                         "</Authentication><Proxy server='p' via='v' big='"
                      << huge << "'/><Big>" << huge << "</Big><After/></KnowledgeBase>";
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  ASSERT_HR(S_OK, file->Load(Bstr(Utf8ToUtf16(path.string())).Get(), 0));
  struct Case {
    const char* what;
    const char16_t* password;  // put before saving; null puts none
    // Whether the file's own protectedpassword value is expected again, unchanged, in the saved
    // text.
    bool foreign_kept;
  };
  // The rows build on one another, as a password put in one stays for the next, so the row that
  // replaces the foreign password comes last.
  const Case kCases[] = {
      {"saved as read", nullptr, true},
      {"the empty password read, put back", u"", true},
      {"a password of this user's own", u"nueva", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    if (c.password) {
      ASSERT_HR(S_OK, kb_->put_Password(nullptr, Bstr(c.password).Get()));
    }
    // A name other than the loaded one: here the save goes through even though the oversized parts
    // are missing.
    const std::filesystem::path saved = dir_ / "guardado.zkb";
    ASSERT_HR(S_OK, file->Save(Bstr(Utf8ToUtf16(saved.string())).Get(), FALSE));
    const std::string text = ReadFile(saved);
    SCOPED_TRACE(text.substr(0, 2000));
    // The source has single quotes and the writer uses double ones. Hint and After are matched
    // without their ends, so either form of an empty element will do.
    for (const char* kept : {"extra=\"1\"", "<Note lang=\"es\">Texto y &amp;</Note>", "<Extra>", "<Item id=\"1\"/>", "note=\"n\"",
                             "<Hint", "via=\"v\"", "username=\"otro\"", "<After"})
      EXPECT_NE(std::string::npos, text.find(kept)) << kept;
    EXPECT_EQ(c.foreign_kept, text.find("protectedpassword=\"QUJD\"") != std::string::npos);
    EXPECT_NE(std::string::npos, text.find("protectedpassword=")) << "a password either way";
    EXPECT_EQ(std::string::npos, text.find("<Big")) << "too large to keep";
    EXPECT_EQ(std::string::npos, text.find("big=")) << "too large to keep";
  }
  // Over the file it was read from nothing is written: what could not be kept would be lost.
  const std::string before = ReadFile(path);
  // The same knowledge base has just been saved three times under another name; the target alone
  // makes the difference.
  EXPECT_HR(ZIO_E_SHORTCUT_PARTS_NOT_KEPT, file->Save(Bstr(Utf8ToUtf16(path.string())).Get(), FALSE));
  EXPECT_EQ(before, ReadFile(path));
}

// Comments and processing instructions before, in and after the root, text of the root's own
// and CDATA sections are written back where they belong, a section as a section; layout
// between elements is the writer's own.
TEST_F(KnowledgeBaseTest, CommentsInstructionsAndTheRootsTextAreWrittenBack) {
  const std::filesystem::path path = dir_ / "notas.zkb";
  // The paired sections in Item spell "]]>", which no single section can contain: the first ends
  // after "]]" and the second holds ">". Read together they give "línea 2 ]]>".
  std::ofstream(path) << "<?xml version='1.0'?>\n<!-- antes --><?zelvo v='2'?>\n"
                         "<KnowledgeBase href='a'>\n  <!-- dentro -->\n  <?proc dato?>\n  Texto propio\n"
                         "  <Proxy server='p'>\n    <!-- del proxy -->\n  </Proxy>\n"
                         "  <Note><!-- en la nota --><![CDATA[<a&b>]]></Note>\n"
                         "  <Extra><Item id='1'/><Item id='2'>\n      dos <![CDATA[línea 1\nlínea 2 ]]]]><![CDATA[>]]>\n"
                         "    </Item></Extra>\n</KnowledgeBase>\n<!-- después -->\n";
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  ASSERT_HR(S_OK, file->Load(Bstr(Utf8ToUtf16(path.string())).Get(), 0));
  // A null name saves to the file last loaded, so the source itself is rewritten.
  ASSERT_HR(S_OK, file->Save(nullptr, TRUE));
  const std::string text = ReadFile(path);
  SCOPED_TRACE(text);
  for (const char* kept : {"<!-- antes -->", "<?zelvo v='2'?>", "<!-- dentro -->", "<?proc dato?>", "Texto propio",
                           "<!-- del proxy -->", "<!-- en la nota -->", "<!-- después -->", "href=\"a\"",
                           "server=\"p\""})
    EXPECT_NE(std::string::npos, text.find(kept)) << kept;
  EXPECT_NE(std::string::npos, text.find("<!-- en la nota --><![CDATA[<a&b>]]></Note>")) << "a section stays one";
  // The section's line feed comes out as CR LF, like the writer's other line ends, and the split
  // around "]]>" is made again.
  EXPECT_NE(std::string::npos, text.find("<![CDATA[línea 1\r\nlínea 2 ]]]]><![CDATA[>]]>"));
  // Read and written again with nothing changed, the file stays as it is byte for byte: the
  // writer's own layout inside a kept element is read as text of it, and written back so.
  for (int again = 0; again < 2; ++again) {
    // Reading has to turn CR LF back into a line feed, or the pairs would grow with each round and
    // the bytes would differ.
    ASSERT_HR(S_OK, file->Load(Bstr(Utf8ToUtf16(path.string())).Get(), 0));
    ASSERT_HR(S_OK, file->Save(nullptr, TRUE));
    EXPECT_EQ(text, ReadFile(path));
  }
}

TEST_F(KnowledgeBaseTest, LoadAndSaveNamesAndTheirFailures) {
  ComPtr<IPersistFile> file;
  ASSERT_HR(S_OK, kb_.As(&file));
  EXPECT_HR(E_INVALIDARG, file->Load(nullptr, 0));
  // A missing .zkb file is an error, and its name is not taken for a server address as the name
  // further down is.
  EXPECT_HR(static_cast<HRESULT>(0x80070002u), file->Load(Bstr(Utf8ToUtf16((dir_ / "falta.zkb").string())).Get(), 0));

  const std::filesystem::path broken = dir_ / "roto.zkb";
  std::ofstream(broken) << "<KnowledgeBase href='a'";
  // Any failure will do for the return value; the exact code is looked for in the raised error on
  // the next line.
  EXPECT_TRUE(FAILED(file->Load(Bstr(Utf8ToUtf16(broken.string())).Get(), 0)));
  EXPECT_HR(static_cast<HRESULT>(0xC1000027u), TakeRaised().code);

  // A name that is no shortcut file is the server's address.
  ASSERT_HR(S_OK, file->Load(Bstr(u"servidor.ejemplo.com").Get(), 0));
  Bstr server;
  kb_->get_Server(server.Out());
  EXPECT_EQ("http://servidor.ejemplo.com/", Utf8(server.Get()));
  // No authentication method was put in this test, so this is what the first record answers after
  // a load by address.
  EXPECT_EQ("NTLM", Get(&IZKnowledgeBase::get_AuthMethod, nullptr));
  const std::filesystem::path url = dir_ / "acceso.url";
  // An Internet shortcut is INI text, and its URL entry becomes the server's address.
  std::ofstream(url) << "[InternetShortcut]\r\nURL=http://kb.ejemplo/zelvo/\r\n";
  ASSERT_HR(S_OK, file->Load(Bstr(Utf8ToUtf16(url.string())).Get(), 0));
  server.Reset();
  kb_->get_Server(server.Out());
  EXPECT_EQ("http://kb.ejemplo/zelvo/", Utf8(server.Get()));

  // The ending of the name decides: an unsupported one and a missing one are refused with
  // different codes.
  EXPECT_HR(E_NOTIMPL, file->Save(Bstr(Utf8ToUtf16((dir_ / "base.txt").string())).Get(), FALSE));
  EXPECT_HR(static_cast<HRESULT>(0x800703EEu), file->Save(Bstr(Utf8ToUtf16((dir_ / "base").string())).Get(), FALSE));
  const std::filesystem::path saved = dir_ / "guardada.zkb";
  ASSERT_HR(S_OK, file->Save(Bstr(Utf8ToUtf16(saved.string())).Get(), FALSE));
  // Makes guardada.zkb the current file, which the save with a null name and GetCurFile below
  // depend on.
  ASSERT_HR(S_OK, file->Load(Bstr(Utf8ToUtf16(saved.string())).Get(), 0));
  // A change made after the load, so that its text in the file proves the second save took place.
  ASSERT_HR(S_OK, kb_->put_Method(Bstr(u"MSXML").Get()));
  ASSERT_HR(S_OK, file->Save(nullptr, TRUE));  // back to the loaded file
  EXPECT_NE(std::string::npos, ReadFile(saved).find("method=\"MSXML\""));
  LPOLESTR current = nullptr;
  ASSERT_HR(S_OK, file->GetCurFile(&current));
  EXPECT_EQ(saved.string(), Utf16ToUtf8(current));
  // GetCurFile hands its string to the caller, who has to free it with the COM allocator.
  CoTaskMemFree(current);
}

TEST_F(KnowledgeBaseTest, OpenChecksTheServersVersion) {
  PointAtServer();
  // The accepted version is 0x04000001: one less is an older server, one more a newer one, so both
  // neighbours of the match are tried.
  struct Case {
    uint32_t version;
    HRESULT open;
  } cases[] = {{0x04000001, S_OK}, {0x04000000, ZIO_E_SERVER_OLDER}, {0x04000002, ZIO_E_SERVER_NEWER}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    server_.SetVersion(c.version);
    EXPECT_HR(c.open, kb_->Open(VARIANT_FALSE));
    if (FAILED(c.open)) {
      EXPECT_HR(c.open, TakeRaised().code);
    }
    LONG version = 0;
    // The server's number can be read even after Open has refused it, so a host can tell which
    // version it met.
    ASSERT_HR(S_OK, kb_->get_Version(&version));
    EXPECT_EQ(c.version, static_cast<uint32_t>(version));
    EXPECT_HR(S_OK, kb_->Upgrade());
  }
  Bstr method;
  kb_->get_Method(method.Out());
  // No method was put, so this is the kind used when the host chooses none.
  EXPECT_EQ("SOCKETS", Utf8(method.Get()));
}

TEST_F(KnowledgeBaseTest, AKeptConnectionAsksForCredentialsOnce) {
  PointAtServer();
  // With a user on its list the server asks for a login, which is what leads to event 3.
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  ComPtr<Sink> sink = Advise();
  // Answers under the very realm that was asked for and leaves the status alone, so the login goes
  // on with these credentials.
  sink->on_auth_info = [](IZKnowledgeBase* kb, const std::string& realm, LONG*) {
    Bstr name(Utf8ToUtf16(realm));
    kb->put_Username(name.Get(), Bstr(u"ana").Get());
    kb->put_Password(name.Get(), Bstr(u"secreto").Get());
  };
  ASSERT_HR(S_OK, kb_->Open(VARIANT_TRUE));
  ASSERT_HR(S_OK, kb_->Open(VARIANT_TRUE));
  // Two opens but a single request for credentials; the count of Version calls below shows that
  // the second open did reach the server.
  EXPECT_EQ(std::vector<std::string>{"3:ZKnowledgeBase"}, sink->events);
  size_t versions = 0;
  for (const auto& call : server_.Calls()) versions += call.action == "Version";
  EXPECT_EQ(2u, versions);

  // A host that cancels the login: its own code, not an old server.
  ASSERT_HR(S_OK, kb_->Close());
  // Emptied after Close, which fires an event of its own.
  sink->events.clear();
  sink->on_auth_info = [](IZKnowledgeBase*, const std::string&, LONG* status) { *status = zlvEventStatusCancel; };
  // kb_ has been given its credentials already and would not ask; a new object has none.
  ComPtr<IZKnowledgeBase> fresh;
  ASSERT_HR(S_OK, CoCreateInstance(CLSID_ZKnowledgeBase, nullptr, CLSCTX_INPROC_SERVER, IidOf<IZKnowledgeBase>(),
                                   fresh.OutVoid()));
  DWORD cookie = 0;
  ASSERT_HR(S_OK, AtlAdvise(fresh.Get(), static_cast<IDispatch*>(sink.Get()), DIID__IZKnowledgeBaseEvents, &cookie));
  fresh->put_Server(Bstr(Utf8ToUtf16(server_.BaseUrl())).Get());
  EXPECT_HR(ZIO_E_LOGIN_CANCELLED, fresh->Open(VARIANT_TRUE));
  // Ends the sink's connection to fresh before the locals go; the one to kb_ is separate and
  // stays.
  AtlUnadvise(fresh.Get(), DIID__IZKnowledgeBaseEvents, cookie);
}

/// The item of code among the thread's pending error items, or null.
const kbclient_test::Raised* FindItem(const std::vector<kbclient_test::Raised>& items, HRESULT code) {
  // The first match wins. The result points into items, so the caller must keep that vector alive
  // and unchanged while using it.
  for (const auto& item : items)
    if (item.code == code) return &item;
  return nullptr;
}

TEST_F(KnowledgeBaseTest, AnAddressKeepsItsSchemeAndNothingIsSentInClearForHttps) {
  // The stand-in server speaks plain HTTP only and records whatever reaches it that way. An
  // https address is tried over TLS by every transport kind (the sockets kind through the
  // libcurl client) and fails its handshake; an address of a scheme no kind speaks is
  // refused before anything is sent. Neither is ever sent as plain HTTP, credentials or not.
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  const std::string host = "127.0.0.1:" + std::to_string(server_.port()) + "/";
  constexpr HRESULT kNoSecureChannel = static_cast<HRESULT>(0x80072F7Du);
  struct Case {
    const char* scheme;
    const char16_t* method;
    const char16_t* auth;
    // The code that one of the raised items must carry; Open itself is just required to fail.
    HRESULT item;
  } cases[] = {
      // The version exchange falls back from each kind to the WININET and MSXML kinds: each
      // case tries them too.
      {"https://", u"SOCKETS", u"BASIC", kNoSecureChannel},
      {"HTTPS://", u"WINHTTP", nullptr, kNoSecureChannel},
      {"ftp://", u"SOCKETS", u"BASIC", zelvo::zio::ZIO_E_UNRECOGNIZED_SCHEME},
      {"gopher://", u"WININET", nullptr, zelvo::zio::ZIO_E_UNRECOGNIZED_SCHEME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scheme) + " " + Utf8(Bstr(c.method).Get()));
    const std::string address = c.scheme + host;
    // Every setting is put again in each row, null included, because the rows share kb_ and would
    // otherwise inherit from one another.
    ASSERT_HR(S_OK, kb_->put_Server(Bstr(Utf8ToUtf16(address)).Get()));
    ASSERT_HR(S_OK, kb_->put_Method(Bstr(c.method).Get()));
    ASSERT_HR(S_OK, kb_->put_AuthMethod(nullptr, Bstr(c.auth).Get()));
    ASSERT_HR(S_OK, kb_->put_Username(nullptr, Bstr(u"ana").Get()));
    ASSERT_HR(S_OK, kb_->put_Password(nullptr, Bstr(u"secreto").Get()));
    Bstr server;
    ASSERT_HR(S_OK, kb_->get_Server(server.Out()));
    // The address already ends in a slash, so it must read back exactly as put, capital letters of
    // the scheme included.
    EXPECT_EQ(address, Utf8(server.Get()));

    EXPECT_TRUE(FAILED(kb_->Open(VARIANT_FALSE)));
    const std::vector<kbclient_test::Raised> items = kbclient_test::RaisedItems();
    // Each kind that was tried can leave an item of its own, so the expected code is searched for
    // among them all and not just in the first.
    const kbclient_test::Raised* item = FindItem(items, c.item);
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(address + "cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase", item->source);
    EXPECT_NE(std::string::npos, item->description.find(address)) << item->description;
    // Clears the pending items, so that the next row cannot find its code among those of this one.
    SetErrorInfo(0, nullptr);
    // The counts run over the whole test, so each row also confirms that nothing arrived late from
    // the rows before.
    EXPECT_EQ(0u, server_.HttpRequestCount());
    EXPECT_TRUE(server_.Calls().empty());
  }
}

TEST_F(KnowledgeBaseTest, AFailedConnectionAndACancelledLoginAreToldInWords) {
  // A port where nothing listens: the closed server's own.
  uint16_t closed_port = 0;
  {
    // The server lives just long enough to be given a port; leaving the block closes it, and a
    // connection to that port is then refused.
    zelvo::kbserver::KbServer gone;
    closed_port = gone.port();
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  ASSERT_HR(S_OK, kb_->put_Server(Bstr(Utf8ToUtf16(address)).Get()));
  EXPECT_TRUE(FAILED(kb_->Open(VARIANT_FALSE)));
  std::vector<kbclient_test::Raised> items = kbclient_test::RaisedItems();
  const kbclient_test::Raised* refused = FindItem(items, static_cast<HRESULT>(0x80072EFDu));
  ASSERT_NE(nullptr, refused);
  EXPECT_EQ("No se pudo establecer la conexión con el servidor " + address +
                "cgi-bin/Colbrey.dll?Handler=ZKnowledgeBase.",
            refused->description);
  // Covers the items of the fallback attempts too: none may show the stock text for a code without
  // a message.
  for (const auto& item : items)
    EXPECT_EQ(std::string::npos, item.description.find("Unknown Error")) << item.description;
  SetErrorInfo(0, nullptr);

  // The host cancels the login that the server asks for.
  PointAtServer();
  server_.AddUser(zelvo::kbserver::kServiceRealm, "ana", "secreto");
  ComPtr<Sink> sink = Advise();
  sink->on_auth_info = [](IZKnowledgeBase*, const std::string&, LONG* status) { *status = zlvEventStatusCancel; };
  EXPECT_HR(ZIO_E_LOGIN_CANCELLED, kb_->Open(VARIANT_FALSE));
  items = kbclient_test::RaisedItems();
  ASSERT_FALSE(items.empty());
  // The cancel has to come first among the items, as the cause a host would show.
  EXPECT_EQ(ZIO_E_LOGIN_CANCELLED, items.front().code);
  EXPECT_EQ("Se canceló el inicio de sesión: no se enviaron credenciales al servidor.", items.front().description);
}

TEST_F(KnowledgeBaseTest, CloseFiresDisconnectAndASinkMayVetoIt) {
  ComPtr<Sink> sink = Advise();
  sink->veto_close = true;
  // The veto is reported as S_FALSE, a success code, so a host has to compare with S_OK to know
  // whether the connection was closed.
  EXPECT_HR(S_FALSE, kb_->Close());
  sink->veto_close = false;
  EXPECT_HR(S_OK, kb_->Close());
  // Both attempts fired the event, the vetoed one included.
  EXPECT_EQ((std::vector<std::string>{"2", "2"}), sink->events);
  // The final release says goodbye too.
  kb_.Reset();
  // The third event comes from the release itself. The sink outlives the knowledge base because
  // the test holds its own reference.
  EXPECT_EQ(3u, sink->events.size());
}

}  // namespace
