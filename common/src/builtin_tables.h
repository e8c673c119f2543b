// The vocabulary every knowledge base starts with on the client, as data: the system objects
// the object factory makes when it is created, and the classes, rules and content-format
// permissions the schema is filled with when the factory loads it. builtin_schema.h turns the
// schema tables into objects; the factory reads the system tables itself.
//
// Class identifiers are type keys (".fld"); display names are UTF-16; property texts are the
// 8-bit Windows-1252 bytes a class record carries in its Properties part.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/shared/zshared.h"

// ---------------------------------------------------------------------------------------------
// System objects

/// The administration state "Admin": its own state; its parent is the root folder.
inline constexpr ZID kAdminStateId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x10, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});
/// The root folder "Root": state Admin, no parent.
inline constexpr ZID kRootFolderId = ZIdFromBytes(
    {0x0F, 0x0F, 0x0F, 0x0F, 0xFF, 0xFF, 0x11, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00});

/// A class the factory makes before any schema exists, so that the system objects and the
/// first records from the server find their classes. Id equals Class, State is Admin.
struct SystemClass {
  ZID id;
  // The first row hangs from the root folder; the others name a class from a row above them,
  // ".object" under ".system" and ".fld" under ".object". Keep a new row below its parent so that
  // creation in table order meets the parent first.
  ZID parent;
  // Given as raw numbers, unlike the named bits of kBuiltinClasses. The rows differ only in bit
  // 0x400000, which ".system" and ".object" carry and ".adm" and ".fld" do not.
  uint32_t attributes;
  // Points to a literal, so nothing has to free it. The text is provisional: ".adm" is "State"
  // here but "Publicado" in kBuiltinClasses, and ".fld" goes from "Parent" to "Carpeta". Code
  // should identify these classes by key, not by name.
  const char16_t* name;
};

/// In creation order. The names last until the schema is loaded, whose table updates the same
/// class objects.
inline constexpr SystemClass kSystemClasses[] = {
    {ZIdKey(".system"), kRootFolderId, 0x500003, u"System"},
    {ZIdKey(".object"), ZIdKey(".system"), 0x500003, u"System Object"},
    {ZIdKey(".adm"), ZIdKey(".system"), 0x100003, u"State"},
    {ZIdKey(".fld"), ZIdKey(".object"), 0x100003, u"Parent"},
};

/// The data of a system object (null identifiers are links it does not have).
struct SystemObject {
  ZID id;
  // Both rows carry the administration state, which makes that object its own state. Following
  // state links therefore never reaches a null identifier and needs another way to stop. The two
  // objects also refer to each other, Root to Admin by state and Admin to Root by parent, so
  // whichever row comes first names an object whose data is not set yet.
  ZID state;
  // Null only for the root folder, which ends a walk up the parents: Admin, then Root, then the
  // null identifier.
  ZID parent;
  // Both values, ".fld" and ".adm", are keys of kSystemClasses, so the class of each system object
  // is available without the schema tables.
  ZID class_id;
  uint32_t attributes;
  const char16_t* name;
};

/// In the order their data is set: the root folder first, then the administration state.
inline constexpr SystemObject kSystemObjects[] = {
    {kRootFolderId, kAdminStateId, ZID{}, ZIdKey(".fld"), 3, u"Root"},
    {kAdminStateId, kAdminStateId, kRootFolderId, ZIdKey(".adm"), 3, u"Admin"},
};

// ---------------------------------------------------------------------------------------------
// Classes

/// Where a built-in class hangs.
enum class BuiltinParent : uint8_t {
  kNone,   // no parent given: the schema makes the class a subclass of ".system"
  kRoot,   // the parent the builder is given for the root class (the root folder)
  kClass,  // the class named in the row
};

// One constant row of the class table. The position of a row matters as much as its content:
// kBuiltinSchemaSteps picks rows by index, and a parent named in a row stands above its children,
// as ".executer" (row 34, counted from 0) does above ".ou" (row 41). Inserting a row shifts the
// later indices, so the steps have to be adjusted with it. In property texts a hex escape takes in
// all hex digits that follow, which is why the literal after \xED in ".rflw" is split before the
// letter a.
struct BuiltinClass {
  // Unique within the table. FindBuiltinClass returns the first match, so a second row with the
  // same key would be hidden from it while the schema build would still submit both rows.
  ZID id;
  /// Display name.
  const char16_t* name;
  /// ZATTRIBUTES_CLASS bits; the schema adds ZATTRIBUTES_READONLY and ZATTRIBUTES_SYSTEM.
  uint32_t attributes;
  // Decides whether the parent field is read at all. Only the ".system" row uses kRoot, because
  // its parent is an argument of the build and cannot be a constant of the table.
  BuiltinParent parent_kind;
  // Read only with kClass and left null otherwise. Rows that want ".system" above them can take
  // either form: ".erule" uses kNone and its record has no Parent part, while ".his" names
  // ".system" and its record carries it.
  ZID parent;
  /// The Properties part in Windows-1252, without terminator in the record; null for none.
  const char* properties;
};

// One row per class, in table order: identifier, display name, class attributes, parent,
// properties.
// clang-format off
inline constexpr BuiltinClass kBuiltinClasses[] = {
    {ZIdKey(".system"), u"Object", ZATTRIBUTES_ABSTRACT, BuiltinParent::kRoot, {},
     nullptr},
    {ZIdKey(".erule"), u"Rule", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kNone, {},
     nullptr},
    {ZIdKey(".emidrule"), u"MidRule", ZATTRIBUTES_ASSOCIATION | ZATTRIBUTES_STANDARD, BuiltinParent::kNone, {},
     nullptr},
    {ZIdKey(".eformat"), u"RuleFormat", ZATTRIBUTES_ASSOCIATION | ZATTRIBUTES_STANDARD, BuiltinParent::kNone, {},
     nullptr},
    {ZIdKey(".format"), u"Formato de contenido", ZATTRIBUTES_ASSOCIATION | ZATTRIBUTES_STANDARD, BuiltinParent::kNone, {},
     nullptr},
    {ZIdKey(".object"), u"Objeto de Usuario", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kNone, {},
     "<Properties><Property name='Legend' value='?' /></Properties>"},
    {ZIdKey(".relation"), u"Relación de Usuario", ZATTRIBUTES_ABSTRACT, BuiltinParent::kNone, {},
     "<Properties><Property name='Legend' value='-&gt;' /><Property name='ReverseLegend' value='&lt;-' /></Properties>"},
    {ZIdKey(".his"), u"Versión", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".system"),
     nullptr},
    {ZIdKey(".unknown"), u"Objeto desconocido", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".system"),
     "<Properties><Property name='Legend' value='/' /></Properties>"},
    {ZIdKey(".lnk"), u"Acceso Directo", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".relation"),
     "<Properties><Property name='Legend' value=' accede a ' /><Property name='ReverseLegend' value=' es accedido por ' /></Properties>"},
    {ZIdKey(".rreferential"), u"Relación Referencial", ZATTRIBUTES_ABSTRACT, BuiltinParent::kClass, ZIdKey(".relation"),
     nullptr},
    {ZIdKey(".rhierarchical"), u"Relación Jerárquica", ZATTRIBUTES_ABSTRACT, BuiltinParent::kClass, ZIdKey(".relation"),
     nullptr},
    {ZIdKey(".txt"), u"Texto", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".htm"), u"Página HTML", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".mht"), u"Documento MHTML", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".pdf"), u"Documento Adobe Acrobat", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".tbl"), u"Tabla", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     "<Properties><Property name='Diagram' value='ZDgmTable' /></Properties>"},
    {ZIdKey(".doc"), u"Documento Word", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".xls"), u"Planilla Excel", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".ppt"), u"Presentación PowerPoint", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".vsd"), u"Diagrama Visio", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".mpp"), u"Documento Microsoft Project", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".gif"), u"Imágen GIF", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".jpg"), u"Imágen JPEG", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".png"), u"Imágen PNG", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".dwg"), u"AutoCAD Drawing Web Format", ZATTRIBUTES_EXTERNAL | ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".url"), u"Dirección Internet", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD | ZATTRIBUTES_FORMAT_EDIT, BuiltinParent::kClass, ZIdKey(".format"),
     nullptr},
    {ZIdKey(".fc"), u"Diagrama de Flujos", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     "<Properties><Property name='Diagram' value='ZDgmFlowChart' /></Properties>"},
    {ZIdKey(".sl"), u"Lenguaje Estructurado", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".format"),
     "<Properties><Property name='Diagram' value='ZDgmActivity' /></Properties>"},
    {ZIdKey(".fld"), u"Carpeta", ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='/' /><Property name='Diagram' value='ZDgmExplorer' /></Properties>"},
    {ZIdKey(".adm"), u"Publicado", ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, BuiltinParent::kClass, ZIdKey(".system"),
     "<Properties><Property name='Legend' value='.' /><Property name='Diagram' value='ZDgmHierState' /></Properties>"},
    {ZIdKey(".prj"), u"Proyecto", ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /><Property name='Diagram' value='ZDgmHierState' /></Properties>"},
    {ZIdKey(".hprj"), u"Proyecto a Versionar", ZATTRIBUTES_STANDARD | ZATTRIBUTES_NOLOCK, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /><Property name='Diagram' value='ZDgmHierState' /></Properties>"},
    {ZIdKey(".dc"), u"Documento", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /><Property name='Diagram' value='ZDgmHierDocument' /></Properties>"},
    {ZIdKey(".executer"), u"Responsable", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /><Property name='Diagram' value='ZDgmOrgChart' /></Properties>"},
    {ZIdKey(".flow_evt"), u"Evento", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".component"), u"Componente", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".process"), u"Proceso", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /></Properties>"},
    {ZIdKey(".agent"), u"Agente Externo", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /></Properties>"},
    {ZIdKey(".vis"), u"Visión", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     "<Properties><Property name='Legend' value='.' /></Properties>"},
    {ZIdKey(".verb"), u"Acción", ZATTRIBUTES_ABSTRACT | ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".ou"), u"Unidad Organizacional", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".executer"),
     "<Properties><Property name='Diagram' value='ZDgmOrgChart' /></Properties>"},
    {ZIdKey(".gf"), u"Función Genérica", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".executer"),
     "<Properties><Property name='Diagram' value='ZDgmComponent' /></Properties>"},
    {ZIdKey(".flow_evt_ini"), u"Evento de Inicio", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".flow_evt"),
     nullptr},
    {ZIdKey(".flow_evt_int"), u"Evento Intermedio", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".flow_evt"),
     nullptr},
    {ZIdKey(".flow_evt_end"), u"Evento de Fin", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".flow_evt"),
     nullptr},
    {ZIdKey(".prs"), u"Persona", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".grp"), u"Comunidad", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".cmp"), u"Competencia", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".lrn"), u"Capacitación", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".object"),
     nullptr},
    {ZIdKey(".frm"), u"Formulario", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".component"),
     "<Properties><Property name='Legend' value='.' /></Properties>"},
    {ZIdKey(".msg"), u"Mensaje", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".component"),
     "<Properties><Property name='Legend' value='.' /></Properties>"},
    {ZIdKey(".el"), u"Elemento", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".component"),
     "<Properties><Property name='Legend' value='.' /></Properties>"},
    {ZIdKey(".objfld"), u"Legajo", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".component"),
     "<Properties><Property name='Diagram' value='ZDgmComponent' /></Properties>"},
    {ZIdKey(".cy"), u"Ciclo", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".process"),
     "<Properties><Property name='Diagram' value='ZDgmHierProcess' /></Properties>"},
    {ZIdKey(".pr"), u"Procedimiento", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".process"),
     "<Properties><Property name='Diagram' value='ZDgmHierProcess' /></Properties>"},
    {ZIdKey(".ac"), u"Actividad", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".process"),
     nullptr},
    {ZIdKey(".ea"), u"Ente Externo", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".agent"),
     nullptr},
    {ZIdKey(".si"), u"Sistema", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".agent"),
     nullptr},
    {ZIdKey(".fl"), u"Archivo", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".agent"),
     "<Properties><Property name='Diagram' value='ZDgmComponent' /></Properties>"},
    {ZIdKey(".verb_begin"), u"Origen de Componentes", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".verb"),
     nullptr},
    {ZIdKey(".verb_end"), u"Fin de Componentes", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".verb"),
     nullptr},
    {ZIdKey(".verb_action"), u"Verbo", ZATTRIBUTES_STANDARD, BuiltinParent::kClass, ZIdKey(".verb"),
     nullptr},
    {ZIdKey(".flw"), u"Flujo", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<?xml version='1.0' encoding='Windows-1252' ?><Properties><Property name='Legend' value=' ve como Flujo a ' /><Property name='ReverseLegend' value=' es visto como Flujo en ' /><Property name='From' value='de' /><Property name='To' value='a' /></Properties>"},
    {ZIdKey(".rflw"), u"Flujo sin componente", ZATTRIBUTES_ASSOCIATION | ZATTRIBUTES_NOLOCK, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<?xml version='1.0' encoding='Windows-1252' ?><Properties><Property name='Legend' value=' env\xED" "a flujo a ' /><Property name='ReverseLegend' value=' recibe flujo de ' /><Property name='From' value='de' /><Property name='To' value='a' /></Properties>"},
    {ZIdKey(".rresponsible"), u"Responsabilidad", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es responsabilidad de ' /><Property name='ReverseLegend' value=' es responsable por ' /></Properties>"},
    {ZIdKey(".rcharge"), u"Ejercer", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es ejercido por ' /><Property name='ReverseLegend' value=' es titular de ' /></Properties>"},
    {ZIdKey(".rreference"), u"Referencial", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' referencia a ' /><Property name='ReverseLegend' value=' es referenciado por ' /></Properties>"},
    {ZIdKey(".rinvoke"), u"Invoca", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' invoca a ' /><Property name='ReverseLegend' value=' es invocado por ' /></Properties>"},
    {ZIdKey(".rinvoke_fc"), u"Invoca (Diagrama de Flujos)", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' invoca a (Diagrama de Flujos)' /><Property name='ReverseLegend' value=' es invocado por (Diagrama de Flujos)' /></Properties>"},
    {ZIdKey(".rcompound"), u"Composición", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' se compone de ' /><Property name='ReverseLegend' value=' es componente de ' /></Properties>"},
    {ZIdKey(".rmember"), u"Miembro", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' esta conformada por ' /><Property name='ReverseLegend' value=' es miembro de ' /></Properties>"},
    {ZIdKey(".rrequire"), u"Requerir", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es requerida por ' /><Property name='ReverseLegend' value=' requiere ' /></Properties>"},
    {ZIdKey(".rpossess"), u"Poseer", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es poseida por ' /><Property name='ReverseLegend' value=' posee ' /></Properties>"},
    {ZIdKey(".rcertify"), u"Acreditar", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es acreditado por ' /><Property name='ReverseLegend' value=' acredita ' /></Properties>"},
    {ZIdKey(".rexpert"), u"Expertis", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es dominio de ' /><Property name='ReverseLegend' value=' es experto en ' /></Properties>"},
    {ZIdKey(".rsupport"), u"Soporte", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rreferential"),
     "<Properties><Property name='Legend' value=' es soportado por ' /><Property name='ReverseLegend' value=' soporta ' /></Properties>"},
    {ZIdKey(".rcontain"), u"Contención", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rhierarchical"),
     "<Properties><Property name='Legend' value=' contiene a ' /><Property name='ReverseLegend' value=' integra a ' /></Properties>"},
    {ZIdKey(".rsupervises"), u"Supervisión", ZATTRIBUTES_ASSOCIATION, BuiltinParent::kClass, ZIdKey(".rhierarchical"),
     "<Properties><Property name='Legend' value=' supervisa a ' /><Property name='ReverseLegend' value=' es supervisado por ' /></Properties>"},
};
// clang-format on

// ---------------------------------------------------------------------------------------------
// Rules

/// Objects of the ruled class may sit under an object of the parent class (a containment
/// rule, null child), or relations of the ruled class may link an object of the parent class
/// to one of the child class.
struct BuiltinRule {
  // The class being governed, either the contained class or the relation class. It is not a unique
  // key: ".lnk" has three rows, all with parent ".fld", which differ only in the child (".vis",
  // ".object" and ".adm"). A lookup therefore needs all three identifiers to tell one rule from
  // another.
  ZID ruled;
  // The container in a containment rule, or the starting end of a link. The Legend text of the
  // relation class helps to check the direction: for ".rcharge" from ".ou" to ".prs" it is " es
  // ejercido por ", read from parent to child, and ReverseLegend " es titular de " reads the other
  // way. Swapping parent and child would turn the meaning of the link around.
  ZID parent;
  // A null identifier is what marks a containment rule, so a link must not leave it out. {".vis",
  // ".vis", {}} lets one ".vis" object sit under another, while {".lnk", ".fld", ".vis"} lets a
  // ".lnk" relation join a ".fld" object to a ".vis" object. CreateBuiltinSchema passes the field
  // on as it is, null included.
  ZID child;
};

// The row order is part of the build, because the steps cut this table into rows 0 to 4, 5 to 19
// and 20 to 70. The first twenty rows name only classes from the first class step. Row 20 is the
// first to need a class of the second class step, ".rresponsible" at class row 65. A rule for a
// late class must go into the last range, and a row added anywhere changes the count of its range
// and the start of the ranges behind it.
inline constexpr BuiltinRule kBuiltinRules[] = {
    {ZIdKey(".ac"), ZIdKey(".pr"), {}},
    {ZIdKey(".flow_evt"), ZIdKey(".pr"), {}},
    {ZIdKey(".vis"), ZIdKey(".pr"), {}},
    {ZIdKey(".vis"), ZIdKey(".vis"), {}},
    {ZIdKey(".lnk"), ZIdKey(".fld"), ZIdKey(".vis")},
    {ZIdKey(".fld"), ZIdKey(".fld"), {}},
    {ZIdKey(".prj"), ZIdKey(".adm"), {}},
    {ZIdKey(".hprj"), ZIdKey(".adm"), {}},
    {ZIdKey(".prj"), ZIdKey(".prj"), {}},
    {ZIdKey(".prj"), ZIdKey(".hprj"), {}},
    {ZIdKey(".his"), ZIdKey(".fld"), {}},
    {ZIdKey(".dc"), ZIdKey(".fld"), {}},
    {ZIdKey(".executer"), ZIdKey(".fld"), {}},
    {ZIdKey(".component"), ZIdKey(".fld"), {}},
    {ZIdKey(".prs"), ZIdKey(".fld"), {}},
    {ZIdKey(".grp"), ZIdKey(".fld"), {}},
    {ZIdKey(".cmp"), ZIdKey(".fld"), {}},
    {ZIdKey(".lrn"), ZIdKey(".fld"), {}},
    {ZIdKey(".lnk"), ZIdKey(".fld"), ZIdKey(".object")},
    {ZIdKey(".lnk"), ZIdKey(".fld"), ZIdKey(".adm")},
    {ZIdKey(".rresponsible"), ZIdKey(".dc"), ZIdKey(".executer")},
    {ZIdKey(".rcharge"), ZIdKey(".ou"), ZIdKey(".prs")},
    {ZIdKey(".rcontain"), ZIdKey(".dc"), ZIdKey(".dc")},
    {ZIdKey(".rcontain"), ZIdKey(".dc"), ZIdKey(".frm")},
    {ZIdKey(".rcontain"), ZIdKey(".frm"), ZIdKey(".frm")},
    {ZIdKey(".rcontain"), ZIdKey(".frm"), ZIdKey(".dc")},
    {ZIdKey(".rcontain"), ZIdKey(".el"), ZIdKey(".el")},
    {ZIdKey(".rcontain"), ZIdKey(".si"), ZIdKey(".agent")},
    {ZIdKey(".rcontain"), ZIdKey(".cy"), ZIdKey(".cy")},
    {ZIdKey(".rcontain"), ZIdKey(".cy"), ZIdKey(".pr")},
    {ZIdKey(".rsupervises"), ZIdKey(".executer"), ZIdKey(".executer")},
    {ZIdKey(".rreference"), ZIdKey(".object"), ZIdKey(".object")},
    {ZIdKey(".rreference"), ZIdKey(".object"), ZIdKey(".adm")},
    {ZIdKey(".rcompound"), ZIdKey(".gf"), ZIdKey(".executer")},
    {ZIdKey(".rrequire"), ZIdKey(".cmp"), ZIdKey(".executer")},
    {ZIdKey(".rpossess"), ZIdKey(".cmp"), ZIdKey(".prs")},
    {ZIdKey(".rcertify"), ZIdKey(".lrn"), ZIdKey(".prs")},
    {ZIdKey(".rmember"), ZIdKey(".grp"), ZIdKey(".prs")},
    {ZIdKey(".rexpert"), ZIdKey(".object"), ZIdKey(".prs")},
    {ZIdKey(".rsupport"), ZIdKey(".cmp"), ZIdKey(".lrn")},
    {ZIdKey(".rinvoke_fc"), ZIdKey(".pr"), ZIdKey(".agent")},
    {ZIdKey(".rinvoke_fc"), ZIdKey(".pr"), ZIdKey(".executer")},
    {ZIdKey(".rinvoke_fc"), ZIdKey(".pr"), ZIdKey(".prs")},
    {ZIdKey(".rinvoke"), ZIdKey(".object"), ZIdKey(".object")},
    {ZIdKey(".rinvoke"), ZIdKey(".object"), ZIdKey(".adm")},
    {ZIdKey(".cy"), ZIdKey(".fld"), {}},
    {ZIdKey(".pr"), ZIdKey(".fld"), {}},
    {ZIdKey(".ac"), ZIdKey(".fld"), {}},
    {ZIdKey(".agent"), ZIdKey(".fld"), {}},
    {ZIdKey(".verb"), ZIdKey(".fld"), {}},
    {ZIdKey(".rresponsible"), ZIdKey(".process"), ZIdKey(".executer")},
    {ZIdKey(".rresponsible"), ZIdKey(".process"), ZIdKey(".agent")},
    {ZIdKey(".rresponsible"), ZIdKey(".flow_evt"), ZIdKey(".executer")},
    {ZIdKey(".rresponsible"), ZIdKey(".flow_evt"), ZIdKey(".agent")},
    {ZIdKey(".rcompound"), ZIdKey(".fl"), ZIdKey(".component")},
    {ZIdKey(".rcompound"), ZIdKey(".fl"), ZIdKey(".dc")},
    {ZIdKey(".rcompound"), ZIdKey(".objfld"), ZIdKey(".component")},
    {ZIdKey(".rcompound"), ZIdKey(".objfld"), ZIdKey(".dc")},
    {ZIdKey(".rflw"), ZIdKey(".ac"), ZIdKey(".ac")},
    {ZIdKey(".rflw"), ZIdKey(".ac"), ZIdKey(".agent")},
    {ZIdKey(".rflw"), ZIdKey(".ac"), ZIdKey(".executer")},
    {ZIdKey(".rflw"), ZIdKey(".ac"), ZIdKey(".prs")},
    {ZIdKey(".rflw"), ZIdKey(".ac"), ZIdKey(".flow_evt_int")},
    {ZIdKey(".rflw"), ZIdKey(".ac"), ZIdKey(".flow_evt_end")},
    {ZIdKey(".rflw"), ZIdKey(".agent"), ZIdKey(".ac")},
    {ZIdKey(".rflw"), ZIdKey(".executer"), ZIdKey(".ac")},
    {ZIdKey(".rflw"), ZIdKey(".prs"), ZIdKey(".ac")},
    {ZIdKey(".rflw"), ZIdKey(".flow_evt_ini"), ZIdKey(".ac")},
    {ZIdKey(".rflw"), ZIdKey(".flow_evt_int"), ZIdKey(".ac")},
    {ZIdKey(".flw"), ZIdKey(".rflw"), ZIdKey(".component")},
    {ZIdKey(".flw"), ZIdKey(".rflw"), ZIdKey(".dc")},
};

// ---------------------------------------------------------------------------------------------
// Content formats

/// The formats most classes admit, in permission order.
inline constexpr ZID kCommonFormats[] = {
    ZIdKey(".txt"), ZIdKey(".htm"), ZIdKey(".mht"), ZIdKey(".pdf"), ZIdKey(".tbl"),
    ZIdKey(".doc"), ZIdKey(".xls"), ZIdKey(".ppt"), ZIdKey(".vsd"), ZIdKey(".mpp"),
    ZIdKey(".gif"), ZIdKey(".jpg"), ZIdKey(".png"), ZIdKey(".dwg"), ZIdKey(".url"),
};
// Holds the same fifteen formats as kCommonFormats in another order: ".vsd" comes after ".png"
// instead of after ".ppt". The order survives flattening and becomes the order of the SetFormat
// calls, so merging the two lists would change the sequence for ".grp", the only class that uses
// this one.
inline constexpr ZID kCommunityFormats[] = {
    ZIdKey(".txt"), ZIdKey(".htm"), ZIdKey(".mht"), ZIdKey(".pdf"), ZIdKey(".tbl"),
    ZIdKey(".doc"), ZIdKey(".xls"), ZIdKey(".ppt"), ZIdKey(".mpp"), ZIdKey(".gif"),
    ZIdKey(".jpg"), ZIdKey(".png"), ZIdKey(".vsd"), ZIdKey(".dwg"), ZIdKey(".url"),
};
// Fourteen formats, one fewer than the other lists, because ".mpp" is not among them. The image
// formats are also ordered differently, with ".dwg" ahead of ".jpg", ".png" and ".gif". Only
// ".frm" uses this list, and its missing entry is part of the total of 256 permissions checked
// below.
inline constexpr ZID kFormFormats[] = {
    ZIdKey(".txt"), ZIdKey(".htm"), ZIdKey(".mht"), ZIdKey(".pdf"), ZIdKey(".tbl"),
    ZIdKey(".doc"), ZIdKey(".xls"), ZIdKey(".ppt"), ZIdKey(".vsd"), ZIdKey(".dwg"),
    ZIdKey(".jpg"), ZIdKey(".png"), ZIdKey(".gif"), ZIdKey(".url"),
};

/// The formats one class admits: first (when not null), then the list.
struct BuiltinFormatList {
  // The class that receives the permissions. Each class has a single row here, so its permissions
  // form one unbroken run in the flattened table.
  ZID class_id;
  // An extra format placed ahead of a shared list, so that the list need not be copied for one
  // class. Only ".pr" (with ".fc") and ".ac" (with ".sl") set it. Null means no extra entry and is
  // skipped, not stored as a permission for a null format.
  ZID first;
  // A view that owns nothing. It refers to one of the constant arrays above, which last for the
  // whole program; a span over a temporary would dangle. It carries its own length, so lists of
  // fourteen and fifteen entries can stand side by side.
  std::span<const ZID> formats;
};

// Seventeen rows that expand to 256 permissions. The row order fixes where each class lands: ".dc"
// takes entries 0 to 14, ".executer" 15 to 29, and ".frm", with its shorter list, 90 to 103. The
// classes and formats named here all come from the first 65 class rows, so they exist before the
// permission step runs. Adding a row or a format changes the total, and with it the permission
// step and the size assertion.
inline constexpr BuiltinFormatList kBuiltinFormatLists[] = {
    {ZIdKey(".dc"), {}, kCommonFormats},
    {ZIdKey(".executer"), {}, kCommonFormats},
    {ZIdKey(".prs"), {}, kCommonFormats},
    {ZIdKey(".grp"), {}, kCommunityFormats},
    {ZIdKey(".cmp"), {}, kCommonFormats},
    {ZIdKey(".lrn"), {}, kCommonFormats},
    {ZIdKey(".frm"), {}, kFormFormats},
    {ZIdKey(".msg"), {}, kCommonFormats},
    {ZIdKey(".el"), {}, kCommonFormats},
    {ZIdKey(".objfld"), {}, kCommonFormats},
    {ZIdKey(".flow_evt"), {}, kCommonFormats},
    {ZIdKey(".cy"), {}, kCommonFormats},
    {ZIdKey(".pr"), ZIdKey(".fc"), kCommonFormats},
    {ZIdKey(".ac"), ZIdKey(".sl"), kCommonFormats},
    {ZIdKey(".ea"), {}, kCommonFormats},
    {ZIdKey(".si"), {}, kCommonFormats},
    {ZIdKey(".fl"), {}, kCommonFormats},
};

/// One permission: objects of the class may hold content of the format or of its subclasses.
struct BuiltinFormatPermission {
  // Copied from the list row, so the same class repeats over neighbouring entries, sixteen times
  // for ".pr".
  ZID class_id;
  // Comes from either the first field or the list of the source row; once flattened, the two are
  // told apart only by position. For ".pr" the entry with ".fc" comes ahead of the one with
  // ".txt".
  ZID format;
};

namespace builtin_detail {
// Counts before anything is stored, because the size of a std::array must be a constant known at
// compile time. A row adds its list length plus one when first is set: ".pr" gives 1 + 15 = 16 and
// ".frm" gives 0 + 14 = 14. The test for a null first must stay the same as in
// FlattenFormatPermissions.
consteval size_t CountFormatPermissions() {
  size_t n = 0;
  for (const BuiltinFormatList& list : kBuiltinFormatLists)
    n += (list.first == ZID{} ? 0 : 1) + list.formats.size();
  return n;
}
// Second pass over the same lists, now writing the entries. It has to produce exactly the number
// counted above. Writing more would index past the array, which constant evaluation rejects as a
// compile error; writing fewer would leave entries with null identifiers at the end, and the size
// assertion would not notice because the array length stays the same.
consteval auto FlattenFormatPermissions() {
  std::array<BuiltinFormatPermission, CountFormatPermissions()> result{};
  size_t i = 0;
  for (const BuiltinFormatList& list : kBuiltinFormatLists) {
    // The extra format goes in before the list. The fifteen rows with a null first leave i where
    // it is; for ".pr" this writes ".fc" at index 179, and the list then starts with ".txt" at
    // 180.
    if (!(list.first == ZID{})) result[i++] = {list.class_id, list.first};
    // Keeps the list order, which CreateBuiltinSchema later follows when it calls SetFormat entry
    // by entry.
    for (const ZID& format : list.formats) result[i++] = {list.class_id, format};
  }
  return result;
}
}  // namespace builtin_detail

/// Every permission, class by class in the order of kBuiltinFormatLists.
inline constexpr auto kBuiltinFormatPermissions = builtin_detail::FlattenFormatPermissions();

/// Classes whose content format may be edited beside the ones the class table marks: they
/// gain ZATTRIBUTES_FORMAT_EDIT after the schema is built.
inline constexpr ZID kBuiltinFormatEditClasses[] = {ZIdKey(".fc"), ZIdKey(".sl")};

// ---------------------------------------------------------------------------------------------
// Build order

/// The schema is built in steps over ranges of the tables; rules may name only classes made in
/// an earlier step.
enum class BuiltinTable : uint8_t { kClasses, kRules, kFormatPermissions };

// A run of rows from one table, covering first up to but not including first + count. The build
// finishes a step before it starts the next, so a table can be split around rows of another table
// that have to come earlier.
struct BuiltinStep {
  // Selects both the array and the schema call: CreateClass for classes, CreateRule for rules,
  // SetFormat for permissions.
  BuiltinTable table;
  // A row index counted from 0, not an identifier, so it has to follow when rows are inserted or
  // removed ahead of it.
  size_t first;
  // Number of rows, not the last index: first 65 with count 14 covers rows 65 to 78.
  size_t count;
};

// The first step makes classes 0 to 64, ending with ".rflw", which is enough for the first twenty
// rules and for all format permissions. The second class step adds the relation classes from
// ".rresponsible" to ".rsupervises", and only the last rule step refers to those. Moving the last
// step ahead of the second class step would submit rules for classes the schema does not have yet.
// StepsCoverTables checks the ranges but not these dependencies, so they must be checked by hand
// when steps or rows move.
inline constexpr BuiltinStep kBuiltinSchemaSteps[] = {
    {BuiltinTable::kClasses, 0, 65},
    {BuiltinTable::kRules, 0, 5},
    {BuiltinTable::kClasses, 65, 14},
    {BuiltinTable::kRules, 5, 15},
    {BuiltinTable::kFormatPermissions, 0, 256},
    {BuiltinTable::kRules, 20, 51},
};

namespace builtin_detail {
// Each table is walked once, from its first row to its last, across the steps.
consteval bool StepsCoverTables() {
  // The next row expected from each table, indexed by the numeric value of BuiltinTable. The order
  // of classes, rules and permissions here and in sizes must match the enumerators, and a new
  // table needs another slot in both arrays.
  size_t next[3] = {0, 0, 0};
  const size_t sizes[3] = {std::size(kBuiltinClasses), std::size(kBuiltinRules),
                           kBuiltinFormatPermissions.size()};
  for (const BuiltinStep& step : kBuiltinSchemaSteps) {
    // The enumerators have no explicit values, so they count 0, 1, 2 and can serve directly as
    // array indices.
    const auto t = static_cast<size_t>(step.table);
    // Rejects gaps, overlaps and ranges out of order in one comparison. The second class step
    // passes because its first, 65, equals the 65 rows already taken; a first of 64 would submit
    // ".rflw" twice and 66 would leave out ".rresponsible".
    if (step.first != next[t]) return false;
    next[t] += step.count;
  }
  // Catches what the loop cannot see, a last range that stops short or runs past its table. With a
  // count of 15 in the second class step, the total would be 80 against 79 rows.
  return next[0] == sizes[0] && next[1] == sizes[1] && next[2] == sizes[2];
}
}  // namespace builtin_detail

// Ties the steps to the tables at compile time. Without it, a row appended to a table but not to a
// step would be left out of the schema unnoticed, and a count too large would make
// CreateBuiltinSchema read past the end of the array.
static_assert(builtin_detail::StepsCoverTables());
// The two class steps add up to this, 65 + 14. The check above would accept a row removed together
// with a lowered count; the fixed number makes such a change deliberate.
static_assert(std::size(kBuiltinClasses) == 79);
// The three rule steps add up to this: 5 + 15 + 51.
static_assert(std::size(kBuiltinRules) == 71);
// Sixteen classes with fifteen formats each give 240, ".frm" adds 14, and the extra formats of
// ".pr" and ".ac" add 2.
static_assert(kBuiltinFormatPermissions.size() == 256);

/// The row of a built-in class, or null.
constexpr const BuiltinClass* FindBuiltinClass(REFZID id) {
  // A linear scan from the first row, since the table is in build order and not sorted by key. The
  // result points into the constant table, so it stays valid for the whole program and must not be
  // freed.
  for (const BuiltinClass& row : kBuiltinClasses)
    if (row.id == id) return &row;
  // An ordinary outcome for an identifier that is not built in, a null one included, so callers
  // have to test the result before reading the row.
  return nullptr;
}
