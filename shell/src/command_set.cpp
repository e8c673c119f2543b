/*
 * Holds the table of the shell's commands and turns it into command objects that can be found by
 * name. Each row pairs a command's texts with a factory; the constructor runs the factory, has the
 * object parse its syntax text, and afterwards indexes the objects by name for Find. The syntax
 * texts are therefore working data as well as something to print: CZCommandLine::Check accepts or
 * refuses typed lines by the model made from them. The help texts are only printed, so a change to
 * a command's arguments has to be made in the syntax text and repeated in the help.
 */
#include "shell/src/command_set.h"

#include "shell/src/commands.h"
#include "shell/src/object_commands.h"
#include "shell/src/read_commands.h"
#include "shell/src/transfer_commands.h"

namespace zelvo::shell {
namespace {

using CommandFactory = std::unique_ptr<CZCommand> (*)(const CommandInfo&);

// Gives the command classes one common creation signature, so that a plain function pointer in the
// table can stand for a class. T has to derive from CZCommand and be constructible from a
// CommandInfo; a class that inherits the base constructor, as CZCmdNotAvailable does, qualifies.
template <class T>
std::unique_ptr<CZCommand> Make(const CommandInfo& info) {
  // The pointer converts to one of the base type on return. Deleting through it is correct because
  // CZCommand has a virtual destructor.
  return std::make_unique<T>(info);
}

// Ties the texts of a command to the class that runs it. The row holds no command object itself;
// one comes into being when the constructor of CZCommandSet calls make with info.
struct CommandRow {
  // The command copies this struct but not the characters its pointers lead to, so the texts must
  // live as long as the command. String literals and the constant arrays below last for the whole
  // program; a pointer into a temporary string would not.
  CommandInfo info;
  // Takes the row's own info as its argument, so a class can serve several rows under different
  // names and texts.
  CommandFactory make;
};

// Help texts that several commands share.
constexpr char kPauseWideHelp[] =
    "\tAvailable switches:\n"
    "\t\t-p: pauses after each screenful of information.\n"
    "\t\t-w: uses wide list format.\n";
// Shared by OBJECTAUDIT and WORKSPACE, so new wording shows up in the help of both.
constexpr char kObjectHelp[] =
    "\tAvailable parameters:\n"
    "\t\tobject: object path or object Id.\n";
// Shared by UPDATE and OBJECTINFO. The base PrintHelp writes a help text with fputs, which adds no
// line end and does not interpret percent signs, so tabs and newlines have to be written out in
// the text.
constexpr char kUpdateHelp[] =
    "\tAvailable parameters:\n"
    "\t\tobject: object path or object Id.\n"
    "\tAvailable switches:\n"
    "\t\t-f: fields to change.\n"
    "\t\t-v: new value.\n";
// Shared by CREATE and ZPERSIST. The name, class and format listed here are typed as one argument:
// "object_name.class[.format]" has no blank and does not begin with "[", so the model counts it as
// a single required parameter. Only child is a separate, optional one.
constexpr char kCreateHelp[] =
    "\tAvailable parameters:\n"
    "\t\tobject_name: name of the object.\n"
    "\t\tclass: class  of the object.\n"
    "\t\tformat: format of the object.\n"
    "\t\tchild: object id or path of the child object.\n";
// A macro and not a constant because it is pasted between other string literals, which the
// compiler joins into one text; a named char array cannot be joined that way. The lines but the
// last need their closing backslash to stay part of the definition. It is undefined again once the
// two texts that use it are complete.
#define ZCLI_FIELDS_HELP                                  \
  "\t\t-f: fields to show. Available fields\n"            \
  "\t\t\tId\n"                                            \
  "\t\t\tCreateDate\n"                                    \
  "\t\t\tUpdateDate (default)\n"                          \
  "\t\t\tDeleteDate\n"                                    \
  "\t\t\tAttributes\n"                                    \
  "\t\t\tState\n"                                         \
  "\t\t\tName (default)\n"                                \
  "\t\t\tClass (default)\n"                               \
  "\t\t\tFormat (default)\n"                              \
  "\t\t\tDescription\n"                                   \
  "\t\t\tKeywords\n"                                      \
  "\t\t-p: pauses after each screenful of information.\n" \
  "\t\t-w: uses wide list format.\n"
// Shared by DIR and HISTORY, whose syntax texts are the same too: up to one argument, and the
// switches f, p, w and h. The literal ends right before the macro name, and the field list
// continues it.
constexpr char kListHelp[] =
    "\tAvailable parameters:\n"
    "\t\tobject: object path or object Id.\n"
    "\tAvailable switches:\n" ZCLI_FIELDS_HELP;
// The note begins with a newline of its own, which leaves an empty line between it and the
// switches, since the field list already ends its last line.
constexpr char kReadDiagramHelp[] =
    "\tAvailable parameters:\n"
    "\t\tdiagram: diagram name.\n"
    "\t\tobject: object path or object Id.\n"
    "\tAvailable switches:\n" ZCLI_FIELDS_HELP "\nNote: Adding the suffix '_reload' to bypass the cache.\n";
#undef ZCLI_FIELDS_HELP
// The words under "command" form one optional parameter in the syntax, "[set|del|raw]". Check
// counts it as a single argument and does not compare the typed word with the alternatives, so
// "PROPERTIES x foo" passes the check and the word is left for the command to judge.
constexpr char kPropertiesHelp[] =
    "\tAvailable parameters:\n"
    "\t\tcommand:\n"
    "\t\t\tset: sets a specified property value.\n"
    "\t\t\tdel: deletes a specified property.\n"
    "\t\tobject: object path or object Id.\n"
    "\tAvailable switches:\n"
    "\t\t-n: property name.\n"
    "\t\t-v: property value.\n"
    "\t\t-t: property type .\n"
    "\t\t-p: pauses after each screenful of information.\n"
    "\t\t-w: uses wide list format.\n";
// In the syntax of CONFIG, section and path stand without brackets and the set or del word is
// optional, so 2 or 3 arguments pass. The syntax lists no -h, yet "CONFIG -h" still passes,
// because Check accepts that switch before it counts anything.
constexpr char kConfigHelp[] =
    "\tAvailable parameters:\n"
    "\t\tsection:\n"
    "\t\t\tglobal: manages system preferences.\n"
    "\t\t\tlocal: manages current user preferences.\n"
    "\t\t\t<custom>: manages user's defined preferences.\n"
    "\t\tpath: specifies relative preferences' path.\n"
    "\t\tcommand:\n"
    "\t\t\tset: sets a specified property value.\n"
    "\t\t\tdel: deletes a specified property.\n"
    "\tAvailable switches:\n"
    "\t\t-n: property name.\n"
    "\t\t-v: property value.\n"
    "\t\t-t: property type.\n"
    "\t\t-p: pauses after each screenful of information.\n"
    "\t\t-w: uses wide list format.\n";
// A table of what to type after CATALOG: the left column is the first argument, the right one
// names the ids that follow. The syntax "command [id1] [id2] [id3]" allows 1 to 4 arguments in
// total, so "CATALOG ValidateRelation a b c" just fits. How many ids a given word needs is told
// here and is not part of the model, so Check cannot report a missing one.
constexpr char kCatalogHelp[] =
    "\tCommand            Syntax\n"
    "\t------------------ -----------------------------------------\n"
    "\tValidate           Class\n"
    "\tValidateParent     Class Parent\n"
    "\tValidateChild      Class Child\n"
    "\tValidateFormat     Class Format\n"
    "\tValidateRelation   Class Parent Child\n"
    "\tGetParents         Class Child\n"
    "\tGetChildren        Class Parent\n"
    "\tGetObjects         Class Parent Child\n"
    "\tGetDerivedClasses  Class\n"
    "\tGetFormats         Class\n";
// The remarks about the event log are text for the reader. The model made from "sys_object [proc]
// [-f:from] [-t:to]" knows 1 or 2 arguments and a set of letters, whatever the type, so Check lets
// "SYSPROPERTIES .dbsys_config -f:x" through. Here -f and -t are dates, while other commands use
// the same letters for fields and types; a letter has meaning only within its own command.
constexpr char kSysPropertiesHelp[] =
    "\tAvailable parameters:\n"
    "\t\ttype:\n"
    "\t\t\t.dbsys_kbsum: symmary db objects.\n"
    "\t\t\t.dbsys_config: db config values.\n"
    "\t\t\t.dbsys_dirties: db dirty status.\n"
    "\t\t\t.dbsys_indexes: db indexes status.\n"
    "\t\t\t.dbsys_eventlog: db event log.\n"
    "\t\t\t.dbsys_kbcorr: db corruption report.\n"
    "\t\tproc: (.dbsys_eventlog only)\n"
    "\t\t\tzlvPublicIndex\n"
    "\t\t\tzlvStatesIndex\n"
    "\t\t\tzlvHistoryIndex\n"
    "\t\t\tzlvDirtyHistoryInsertIndex\n"
    "\t\t\tzlvDirtyPublicDeleteIndex\n"
    "\t\t\tzlvDirtyPublicInsertIndex\n"
    "\t\t\tzlvDirtyPublicUpdateIndex\n"
    "\t\t\tzlvDirtyStatesDeleteIndex\n"
    "\t\t\tzlvDirtyStatesInsertIndex\n"
    "\t\t\tzlvDirtyStatesUpdateIndex\n"
    "\t\t\tzlvFixHistoryAdminState\n"
    "\tAvailable switches: (eventlog only)\n"
    "\t\t-f: from date.\n"
    "\t\t-t: to date.\n"
    "\t\t-p: pauses after each screenful of information.\n"
    "\t\t-w: uses wide list format.\n";
// Shared by XMLDIAGRAM and XMLTRANSFORM. Both take one required argument and one optional one, but
// their switches differ, so a line added here has to hold for both commands.
constexpr char kXmlHelp[] =
    "\tAvailable parameters:\n"
    "\t\tobject: object path or object Id.\n"
    "\t\ttarget: object path or object Id.\n"
    "\tAvailable switches:\n"
    "\t\t-x: XSL file.\n";
// The user and the permission travel as one switch value: "-g:guest#R" is stored under "g" as
// "guest#R", and the parser does not split at "#". Since a parsed line keeps one value for each
// letter, one line carries one -g and one -p. Letters are lower-cased while parsing, so "-G" and
// "-g" are the same switch, but the value after the colon keeps its case.
constexpr char kCaclsHelp[] =
    "\t-e\t\tEdit ACL instead of replacing it.\n"
    "\t-g:user#perm\tGrant specified user access rights.\n"
    "\t\t\tPerm can be: R  Read\n"
    "\t\t\t             C  Create\n"
    "\t\t\t             W  Modify (Write)\n"
    "\t\t\t             D  Delete\n"
    "\t\t\t             A  Apply\n"
    "\t\t\t             F  Full control\n"
    "\t-p:user#perm\tReplace specified user's access rights.\n"
    "\t\t\tPerm can be: R  Read\n"
    "\t\t\t             C  Create\n"
    "\t\t\t             W  Modify (Write)\n"
    "\t\t\t             D  Delete\n"
    "\t\t\t             A  Apply/History Index\n"
    "\t\t\t             F  Full control\n"
    "\t-r:user\tRevoke specified user's access rights (only valid with -e).\n"
    "\t-d:user\tDeny specified user's access rights.\n"
    "\t-v\tVerbose mode.\n"
    "\nAbbreviations\n"
    "\t++ - This object & its children.\n"
    "\t+- - This object only.\n"
    "\t-+ - Children only.\n"
    "\t * - Inherited.\n"
    "\nAbbreviations (-w)\n"
    "\tOI - Object Inherit.\n"
    "\t     The ACE will be inherited by objects.\n"
    "\tIO - Inherit Only.\n"
    "\t     The ACE does not apply to the current object.\n";
// In the syntax the task names are eight separate optional parameters, not alternatives of one, so
// a line may name from none to eight tasks. Check looks at their number alone: the names are not
// matched and their order is free as far as it is concerned.
constexpr char kMaintenanceHelp[] =
    "\tAvailable parameters:\n"
    "\t\tCompact:\n\t\t\tCompacts the knowledge base.\n"
    "\t\tIndexFullTextPublic:\n\t\t\tGenerates indexes for full-text search (Public objects).\n"
    "\t\tIndexFullTextStates:\n\t\t\tGenerates indexes for full-text search (Projects only).\n"
    "\t\tIndexFullTextHistory:\n\t\t\tGenerates indexes for full-text search (History objects).\n"
    "\t\tIndexRelationsPublic:\n\t\t\tGenerates relationship indexes (Public objects).\n"
    "\t\tIndexRelationsStates:\n\t\t\tGenerates relationship indexes (Projects only).\n"
    "\t\tIndexRelationsHistory:\n\t\t\tGenerates relationship indexes (History objects).\n"
    "\t\tSearchRank:\n\t\t\tGenerates search objects ranking.\n"
    "\t\tFixAdminStates:\n\t\t\tFix Admin States indexes.\n"
    "\tAvailable switches:\n"
    "\t\t-n:\tRuns Maintenance now (Not scheduled).";
// These codes begin with "$" as variable references do, and CZCommand::Parse tries to expand them
// first. In "$P$G" the second "$" does not end a name, so the lookup is for a variable called
// "P$G"; while none is set, the text stays as typed. A code alone, such as "$P", is replaced if a
// variable P has a value.
constexpr char kPromptHelp[] =
    "\tAvailable parameters:\n"
    "\t\ttext: Specifies a new command prompt.\n\n"
    "\tPrompt can be made up of normal characters and the following\n"
    "\tspecial codes:\n"
    "\t\t\t$A   & (Ampersand)\n"
    "\t\t\t$B   | (pipe)\n"
    "\t\t\t$C   ( (Left parenthesis)\n"
    "\t\t\t$D   Current date\n"
    "\t\t\t$E   Escape code (ASCII code 27)\n"
    "\t\t\t$F   ) (Right parenthesis)\n"
    "\t\t\t$G   > (greater-than sign)\n"
    "\t\t\t$H   Backspace (erases previous character)\n"
    "\t\t\t$L   < (less-than sign)\n"
    "\t\t\t$N   Current state\n"
    "\t\t\t$P   Current state and path\n"
    "\t\t\t$Q   = (equal sign)\n"
    "\t\t\t$S     (space)\n"
    "\t\t\t$T   Current time\n"
    "\t\t\t$V   Windows version number\n"
    "\t\t\t$_   Carriage return and linefeed\n"
    "\t\t\t$$   $ (dollar sign)\n";

// Names are in capitals and must differ, because they become the keys of names_. In a syntax text
// blanks separate the tokens: a bare token is a required parameter, "[x]" an optional one, "[-x]"
// an optional switch, and "|" parts alternatives within one token. DIR's "[object] [-f:fields]
// [-p] [-w] [-h]" thus allows 0 or 1 argument and up to 4 switches. Angle brackets have no special
// meaning, so ZPERSIST's "<show|create>" is required. A null syntax refuses arguments and switches
// other than -h alone. Rows are kept alphabetical, though lookup does not depend on it.
const CommandRow kCommands[] = {
    {{"ABORT", "[-h]", "Aborts changes to ZELVO Colbrey.", nullptr}, Make<CZCmdAbort>},
    {{"ALIAS", "[alias_name[=[command]]] [-h]", "Displays, sets, or removes command aliases.", nullptr},
     Make<CZCmdAlias>},
    {{"APPLY", "[object] [target] [-h]", "Applies changes to parent project or queue history index.",
      nullptr},
     Make<CZCmdApply>},
    {{"ATTRIBUTES", "object [-r:on|off] [-s:on|off] [-d:on|off] [-h]",
      "Lists, sets or clears object's attributes.",
      "\tAvailable parameters:\n"
      "\t\tobject: object path or object Id.\n"
      "\tAvailable switches:\n"
      "\t\t-r: turns on / off 'read-only' attribute.\n"
      "\t\t-s: turns on / off 'system' attribute.\n"
      "\t\t-d: turns on / off 'hidden' attribute.\n"},
     Make<CZCmdAttributes>},
    {{"CACHE", "type [-h]", "Manages the Client and Server cache.",
      "\tAvailable parameters:\n"
      "\t\ttype: Client or Server cache.\n"
      "\tAvailable switches:\n"
      "\t\t-p: pauses after each screenful of information.\n"
      "\t\t-w: uses wide list format.\n"},
     Make<CZCmdCache>},
    {{"CACLS", "object [-e] [-g:user#perm] [-p:user#perm] [-r:user] [-d:user] [-h] [-w] [-v]",
      "Displays or modifies access control lists (ACLs) of objects.", kCaclsHelp},
     Make<CZCmdCacls>},
    {{"CATALOG", "command [id1] [id2] [id3] [-f:fields] [-p] [-w] [-r]", "Executes schema commands.",
      kCatalogHelp},
     Make<CZCmdCatalog>},
    {{"CHDIR", "[path] [-h]", "Changes the current folder.", nullptr}, Make<CZCmdChdir>},
    {{"CHSYSDIR", "system_object [-c] [-s] [-h]", "Changes and/or creates folders in the '/System' folder.",
      "\tAvailable parameters:\n"
      "\t\tsystem_object: System object's name.\n"
      "\tAvailable switches:\n"
      "\t\t-c: if it's doesn't exist, creates the System Object. \n"
      "\t\t-s: if it has a shortcut, changes to the shortcut's target.\n"},
     Make<CZCmdChsysdir>},
    {{"CLEAR", nullptr, "Clear Screen.", nullptr}, Make<CZCmdClear>},
    {{"CLOSE", nullptr, "Close connection to ZELVO Colbrey.", nullptr}, Make<CZCmdClose>},
    {{"CONFIG", "section path [set|del] [-n:prop_name] [-v:value] [-t:type] [-p] [-w]",
      "Manages system configurations.", kConfigHelp},
     Make<CZCmdConfig>},
    {{"CONNECT",
      "file_path|url [username] [password] [-m:conn_method] [-a:auth_method] [-t:seconds] [-v] [-h]",
      "Connect to ZELVO Colbrey.", nullptr},
     Make<CZCmdConnect>},
    {{"COPYFIELD", "object target [-f:field] [-h]", "Copies a value into an object from a source object.",
      "\tAvailable parameters:\n"
      "\t\tobject: object path or object Id.\n"
      "\t\tsource: object path or object Id.\n"
      "\tAvailable switches:\n"
      "\t\t-f: fields to copy.\n"},
     Make<CZCmdCopyField>},
    {{"CREATE", "object_name.class[.format] [child] [-s] [-h]", "Creates a new object or relation.",
      kCreateHelp},
     Make<CZCmdCreate>},
    {{"DELETE", "object [-h]", "Deletes an object.", nullptr}, Make<CZCmdDelete>},
    {{"DESTROY", "object [-h]", "Completly deletes an object.", nullptr}, Make<CZCmdDestroy>},
    {{"DIR", "[object] [-f:fields] [-p] [-w] [-h]", "Lists folders contents.", kListHelp},
     Make<CZCmdDir>},
    {{"ECHO", "[ON|OFF|message] [-h]", "Displays messages, or turns command-echoing on or off.", nullptr},
     Make<CZCmdEcho>},
    {{"ENCRYPT", "input_file|string [key] [output_file_path] [-d] [-h]", "Encrypts/Decrypts a string.",
      "\tAvailable parameters:\n"
      "\t\tstring: String to encrypt/decrypt.\n"
      "\t\tkey: Key to use in the encrypt/decrypt process.\n"
      "\t\t-d: decrypts, otherwise it encrypts.\n"},
     Make<CZCmdEncrypt>},
    {{"EXECUTE", "sp_name [params] [-h]", "Executes a stored procedure.", nullptr}, Make<CZCmdExecute>},
    {{"EXIT", nullptr, "Exits from ZELVO Colbrey Shell client.", nullptr}, Make<CZCmdExit>},
    {{"FLUSH", "[-h]", "Flushs changes to ZELVO Colbrey.", nullptr}, Make<CZCmdFlush>},
    {{"FOR", "variable_name=from_val..to_val command",
      "Repeats the command execution from 'from_val' to 'to_val'.", nullptr},
     Make<CZCmdFor>},
    {{"FOREACH", "read_command command", "Executes the command for each object read.", nullptr},
     Make<CZCmdForEach>},
    {{"HELP", "[command-name] [-p] [-w] [-h]", "Provides help information for commands.", kPauseWideHelp},
     Make<CZCmdHelp>},
    {{"HISTORY", "[object] [-f:fields] [-p] [-w] [-h]", "Lists folders contents.", kListHelp},
     Make<CZCmdHistory>},
    {{"IF", "value1[operator[value2]] command [else_command]",
      "Executes the command if the condition is true.",
      "\tUsage:\n"
      "\t\tIF value command\n"
      "\t\t\tExecutes command if value is different from 0.\n"
      "\t\tIF value1 opearator value2 command\n"
      "\t\t\tExecutes command if the condition between value1, operator, value2 is true.\n"
      "\t\tIF value1 opearator value2 command else_command\n"
      "\t\t\tSame as above, but if condition is false, it executes else_command.\n"},
     Make<CZCmdIf>},
    {{"IMPORT", "file_path [-h] [-c:class]", "Imports files into knowledge base.", nullptr},
     Make<CZCmdImport>},
    {{"INPUT", "CHAR|LINE [message] [-v:variable] [-h]", "Requests a user input.", nullptr},
     Make<CZCmdInput>},
    {{"MAINTENANCE",
      "[Compact] [IndexFulltextPublic] [IndexFulltextStates] [IndexFulltextHistory] [IndexRelationsPublic] "
      "[IndexRelationsStates] [IndexRelationsHistory] [SearchRank] [-n] [-h]",
      "Executes maintenance tasks.", kMaintenanceHelp},
     Make<CZCmdMaintenance>},
    {{"MKDIR", "folder_name [-s] [-h]", "Creates a folder object.", nullptr}, Make<CZCmdMkdir>},
    {{"MOVE", "object target [-h]", "Moves an object.",
      "\tAvailable parameters:\n"
      "\t\tobject: object path or object Id.\n"
      "\t\ttarget: object path or object Id.\n"},
     Make<CZCmdMove>},
    {{"OBJECTAUDIT", "[object] [-f:fields][-h]", "Shows object auditory information.", kObjectHelp},
     Make<CZCmdObjectAudit>},
    {{"OBJECTINFO", "[object] [-f:fields][-h]", "Shows object information.", kUpdateHelp},
     Make<CZCmdObjectInfo>},
    {{"PAUSE", "[-h]", "Suspends processing of a batch program.", nullptr}, Make<CZCmdPause>},
    {{"PROMPT", "[text] [-h]", "Changes the ZCLI command prompt.", kPromptHelp}, Make<CZCmdPrompt>},
    {{"PROPERTIES", "object [set|del|raw] [-n:prop_name] [-v:value] [-t:type] [-p] [-w] [-h]",
      "Updates an object's properties.", kPropertiesHelp},
     Make<CZCmdProperties>},
    {{"READ", "file_path [-f:fields] [-p] [-w] [-n] [-h]", "Executes a ZELVO Query Language (ZQL).", nullptr},
     Make<CZCmdRead>},
    {{"READDIAGRAM", "diagram [object] [-f:fields] [-p] [-w] [-h]",
      "Reads the diagram for a specified object.", kReadDiagramHelp},
     Make<CZCmdReadDiagram>},
    {{"REM", "[comment] [-h]", "Records comments (remarks) in a script file.", nullptr}, Make<CZCmdRem>},
    {{"RENAME", "object new_name [-h]", "Renames an object.",
      "\tAvailable parameters:\n"
      "\t\tobject: object path or object Id.\n"
      "\t\tnew_name: new object name.\n"
      "\nNote that you cannot specify a new path for your destination object.\n"},
     Make<CZCmdRename>},
    {{"RESTORE", "object [-h]", "Restores a deleted object.", nullptr}, Make<CZCmdRestore>},
    {{"SCRIPT", "file_path [-v] [-e] [-h]", "Executes a script.",
      "\tAvailable parameters:\n"
      "\t\tfile_path: file path to the script.\n"
      "\tAvailable switches:\n"
      "\t\t-v: verbose mode, shows commands.\n"
      "\t\t-e: cancel scripting on errors.\n"
      "\n\tRemarks: Setting a variable with the name SCRIPT_VERBOSE=true\n"
      "\t\tis the same as -v, as SCRIPT_HALT_ON_ERROR=true for -e.\n"},
     Make<CZCmdScript>},
    {{"SEARCH",
      "[text_to_find] [-l:from-to] [-f:fields] [-s:search_fields] [-c:classes] [-r:formats] [-b:parent] [-p] "
      "[-w] "
      "[-n] [-h]",
      "Searches for objects.", kPauseWideHelp},
     Make<CZCmdSearch>},
    {{"SERVICESTATUS", "[status] [-h]", "Returns or changes the ZELVO Colbrey status.",
      "\tAvailable status:\n"
      "\t\tStart\n"
      "\t\tStop\n"
      "\t\tPause\n"
      "\t\tRestart\n"},
     Make<CZCmdServiceStatus>},
    {{"SET", "[var_name[=[value]]] [-h]", "Displays, sets, or removes environment variables.",
      "Built-in environment variables:\n"
      "\tFLUSH_SKIP: updates before FLUSH execution.\n"
      "\tSEND_REPORT: sends error report to ZELVO. Options: [ask|auto|none].\n"
      "\tCOLBREY_UPGRADE: upgrades knowledge base. Options: [ask|auto|force|none].\n"
      "\tREAD_DEFAULT: default fields for read objects commands.\n"
      "\tTIMESTAMP: Calculates the time required to execute the command.\n"},
     Make<CZCmdSet>},
    {{"SLEEP", "milliseconds [-h]", "Sleeps <N> milliseconds this process.", nullptr},
     Make<CZCmdSleep>},
    {{"SYSPROPERTIES", "sys_object [proc] [-f:from] [-t:to] [-p] [-w] [-h]",
      "Access system object's properties. (Read only)", kSysPropertiesHelp},
     Make<CZCmdSysProperties>},
    {{"SYSTEM", "system_command [-h]", "Executes commands from operating system.", nullptr},
     Make<CZCmdSystem>},
    {{"TYPE", "object [-p] [-h]", "Displays the contents of a text object.", nullptr},
     Make<CZCmdType>},
    {{"UPDATE", "object [-f:field] [-v:value] [-h]", "Updates an object.", kUpdateHelp},
     Make<CZCmdUpdate>},
    {{"UPGRADE", nullptr, "Upgrade knowledge base.", nullptr}, Make<CZCmdUpgrade>},
    {{"USERNAME", "[format] [-h]", "Returns the current user name connected to ZELVO Colbrey.",
      "\tAvailable formats:\n"
      "\t\tId\n"
      "\t\tFullyQualified\n"
      "\t\tSamCompatible (default)\n"
      "\t\tDisplay\n"
      "\t\tCanonical\n"
      "\t\tUserPrincipal\n"},
     Make<CZCmdUser>},
    {{"VERSION", "[-s] [-k] [-o] [-l] [-a] [-p] [-w] [-v] [-h]",
      "Command line Version, if connected: ZELVO Colbrey Version.",
      "\tAvailable switches:\n"
      "\t\t-s: ZELVO Tembro Version.\n"
      "\t\t-k: If connected: ZELVO Colbrey Version.\n"
      "\t\t-o: System Operating version.\n"
      "\t\t-l: Lists all loaded modules versions.\n"
      "\t\t-a: Includes -s -k -o -l switches.\n"
      "\t\t-p: pauses after each screenful of information.\n"
      "\t\t-w: uses wide list format.\n"
      "\t\t-v: Verbose mode.\n"
      "\t\t-h: This help screen.\n"},
     Make<CZCmdVer>},
    {{"WHILE", "value1[operator[value2]] command", "Executes the command while the condition is true.",
      nullptr},
     Make<CZCmdWhile>},
    {{"WORKSPACE", "object [-h]", "Opens a workspace area.", kObjectHelp}, Make<CZCmdWorkspace>},
    {{"XMLDIAGRAM", "diagram [object] [-e:encoding] [-x:xsl_file] [-p] [-h]",
      "Gets/Transforms XML object diagram.", kXmlHelp},
     Make<CZCmdXmlDiagram>},
    {{"XMLTRANSFORM", "object [target] [-x:xsl_file] [-h]", "Transform XML object content.", kXmlHelp},
     Make<CZCmdXmlTransform>},
    {{"ZPERSIST", "<show|create> object_name.class[.format] [child] [sizeof] [namelen] [-h]",
      "All low-level ZPERSIST management tools.", kCreateHelp},
     Make<CZCmdZPersist>},
};

}  // namespace

// Builds the whole set up front, so finding a command later creates and parses nothing. The
// objects stay in table order in commands_, and names_ is a second way to reach the same objects.
CZCommandSet::CZCommandSet() {
  for (const CommandRow& row : kCommands) {
    // The factory's result is moved into commands_, which from then on owns the command.
    commands_.push_back(row.make(row.info));
    // The constructor of a command merely stores its info; the syntax model is filled here.
    // Without this call the model would stay empty, and Check would refuse a line with arguments
    // for commands that take them.
    commands_.back()->Init();
  }
  // Stores plain pointers that own nothing. They stay valid because the commands live on the heap,
  // apart from the storage of commands_. If two rows had the same name, the later one would win
  // here, and the earlier object would remain in commands_ without being found by name.
  for (const auto& command : commands_) names_[command->name()] = command.get();
  // bad_ has no row in the table, so the loop above does not reach it.
  bad_.Init();
}

// Ends the life of the commands, and with it the use of the pointers that Find has handed out.
CZCommandSet::~CZCommandSet() = default;

// Gives null for an unknown name, which the caller has to test for. The name is looked up as
// passed, with no change of case here, while the table spells its names in capitals. The set keeps
// ownership, so the result must not be deleted. Repeated calls for one name give the same object,
// and its Parse overwrites the line it held: a command that runs further lines, as a loop or a
// condition does, must take what it needs from its own line before a nested use of the same
// command replaces it.
CZCommand* CZCommandSet::Find(const std::string& name) const {
  auto found = names_.find(name);
  return found == names_.end() ? nullptr : found->second;
}

}  // namespace zelvo::shell
