// The texts the platform gives for system codes, in English and in Spanish as the platform's
// Spanish edition words them.
#include <cstdint>
#include <iterator>

#include "platform/sys/message_file.h"
#include "platform/sys/ui_language.h"

namespace {

// One row of the two tables below: the number that is searched for and its sentence in both
// languages. Rows are filled by position, as in {5, u"Access is denied.", u"Acceso denegado."}, so
// the order of the members is part of the tables' format. The search compares code and nothing
// else, and the same sentence may stand under two codes: "Type mismatch." belongs to both
// 0x80020005 and 0x80028CA0. The tables are constant and their strings are literals, so a pointer
// to a row or to its text stays valid for the whole run.
struct SystemText {
  // The key, in a form that depends on the table. kWin32Texts holds the bare error number, written
  // in decimal and at most 0xFFFF, such as 87. kHResultTexts holds the full 32 bits, such as
  // 0x80004005. A row written in the other table's form would never be reached, because
  // SystemMessageText reduces or keeps the value before it searches. The type is unsigned because
  // the HRESULT rows have the top bit set: a signed 32-bit member could not take 0x80004005 inside
  // braces without a narrowing error.
  uint32_t code;
  // UTF-16 text without a line break at its end, since SystemMessageText adds one to whatever row
  // it finds; a break written here would come out twice. Some sentences end in a full stop and
  // some do not ("Unspecified error"), and that goes out as written. Marks such as %1 are ordinary
  // characters to this code: nothing here fills them in, so the text for 317 leaves with its 0x%1
  // and %2 intact.
  const char16_t* english;
  // The same sentence in Spanish, under the same rules as the English one. It has to carry the
  // same numbered marks, because whoever fills them in gets one text or the other: row 317 has
  // 0x%1 and %2 in both. Both text members have the same type, so swapping them, here or in a row,
  // still compiles and gives readers the wrong language. A row needs both texts, since both
  // pointers are handed to UiText without a test for null.
  const char16_t* spanish;
};

// Win32 error codes; HRESULT_FROM_WIN32 of a code has the same text.
constexpr SystemText kWin32Texts[] = {
    {0, u"The operation completed successfully.", u"La operación se completó correctamente."},
    {1, u"Incorrect function.", u"Función incorrecta."},
    {2, u"The system cannot find the file specified.",
     u"El sistema no puede encontrar el archivo especificado."},
    {3, u"The system cannot find the path specified.",
     u"El sistema no puede encontrar la ruta especificada."},
    {4, u"The system cannot open the file.", u"El sistema no puede abrir el archivo."},
    {5, u"Access is denied.", u"Acceso denegado."},
    {6, u"The handle is invalid.", u"Controlador no válido."},
    {8, u"Not enough memory resources are available to process this command.",
     u"No hay suficientes recursos de memoria disponibles para procesar este comando."},
    {11, u"An attempt was made to load a program with an incorrect format.",
     u"Se ha intentado cargar un programa con un formato incorrecto."},
    {12, u"The access code is invalid.", u"El código de acceso no es válido."},
    {13, u"The data is invalid.", u"Los datos no son válidos."},
    {14, u"Not enough memory resources are available to complete this operation.",
     u"No hay suficientes recursos de memoria disponibles para completar esta operación."},
    {15, u"The system cannot find the drive specified.",
     u"El sistema no puede encontrar la unidad especificada."},
    {16, u"The directory cannot be removed.", u"No se puede quitar el directorio."},
    {17, u"The system cannot move the file to a different disk drive.",
     u"El sistema no puede mover el archivo a una unidad de disco diferente."},
    {18, u"There are no more files.", u"No hay más archivos."},
    {19, u"The media is write protected.", u"El medio está protegido contra escritura."},
    {21, u"The device is not ready.", u"El dispositivo no está listo."},
    {23, u"Data error (cyclic redundancy check).", u"Error de datos (comprobación de redundancia cíclica)."},
    {25, u"The drive cannot locate a specific area or track on the disk.",
     u"La unidad no encuentra un área o pista específica en el disco."},
    {29, u"The system cannot write to the specified device.",
     u"El sistema no puede escribir en el dispositivo especificado."},
    {30, u"The system cannot read from the specified device.",
     u"El sistema no puede leer desde el dispositivo especificado."},
    {31, u"A device attached to the system is not functioning.",
     u"Uno de los dispositivos conectados al sistema no funciona."},
    {32, u"The process cannot access the file because it is being used by another process.",
     u"El proceso no tiene acceso al archivo porque está siendo utilizado por otro proceso."},
    {33,
     u"The process cannot access the file because another process has locked a portion of the "
     u"file.",
     u"El proceso no tiene acceso al archivo porque otro proceso tiene bloqueada una parte del "
     u"archivo."},
    {38, u"Reached the end of the file.", u"Se ha alcanzado el final del archivo."},
    {39, u"The disk is full.", u"El disco está lleno."},
    {50, u"The request is not supported.", u"No se admite la solicitud."},
    {53, u"The network path was not found.", u"No se ha encontrado la ruta de acceso de la red."},
    {59, u"An unexpected network error occurred.", u"Error inesperado en la red."},
    {64, u"The specified network name is no longer available.",
     u"El nombre de red especificado ya no está disponible."},
    {65, u"Network access is denied.", u"Acceso a la red denegado."},
    {80, u"The file exists.", u"El archivo existe."},
    {86, u"The specified network password is not correct.",
     u"La contraseña de red especificada no es correcta."},
    {87, u"The parameter is incorrect.", u"El parámetro no es correcto."},
    {109, u"The pipe has been ended.", u"Se ha terminado la canalización."},
    {111, u"The file name is too long.", u"El nombre del archivo es demasiado largo."},
    {112, u"There is not enough space on the disk.", u"No hay espacio suficiente en el disco."},
    {120, u"This function is not supported on this system.", u"Esta función no se admite en este sistema."},
    {121, u"The semaphore timeout period has expired.", u"Se ha excedido el tiempo de espera del semáforo."},
    {122, u"The data area passed to a system call is too small.",
     u"El área de datos pasada a una llamada del sistema es demasiado pequeña."},
    {123, u"The filename, directory name, or volume label syntax is incorrect.",
     u"La sintaxis del nombre de archivo, del nombre de directorio o de la etiqueta del volumen "
     u"no es correcta."},
    {126, u"The specified module could not be found.", u"No se puede encontrar el módulo especificado."},
    {127, u"The specified procedure could not be found.", u"No se encontró el proceso especificado."},
    {131, u"An attempt was made to move the file pointer before the beginning of the file.",
     u"Se intentó mover el puntero de archivo antes del principio del archivo."},
    {145, u"The directory is not empty.", u"El directorio no está vacío."},
    {160, u"One or more arguments are not correct.", u"Uno o más argumentos no son correctos."},
    {161, u"The specified path is invalid.", u"La ruta de acceso especificada no es válida."},
    {183, u"Cannot create a file when that file already exists.",
     u"No se puede crear un archivo que ya existe."},
    {203, u"The system could not find the environment option that was entered.",
     u"El sistema no encontró la opción de entorno especificada."},
    {206, u"The filename or extension is too long.",
     u"El nombre del archivo o la extensión es demasiado largo."},
    {223, u"The file size exceeds the limit allowed and cannot be saved.",
     u"El tamaño del archivo supera el límite permitido y no se puede guardar."},
    {232, u"The pipe is being closed.", u"Se está cerrando la canalización."},
    {234, u"More data is available.", u"Hay más datos disponibles."},
    {258, u"The wait operation timed out.", u"Se superó el tiempo de espera de la operación de espera."},
    {259, u"No more data is available.", u"No hay más datos disponibles."},
    {267, u"The directory name is invalid.", u"El nombre del directorio no es válido."},
    {288, u"Attempt to release mutex not owned by caller.",
     u"Intento de liberar una exclusión mutua que no pertenece al llamador."},
    {299, u"Only part of a ReadProcessMemory or WriteProcessMemory request was completed.",
     u"Solo se completó parte de una solicitud ReadProcessMemory o WriteProcessMemory."},
    {317, u"The system cannot find message text for message number 0x%1 in the message file for %2.",
     u"El sistema no encuentra el texto del mensaje para el número de mensaje 0x%1 en el "
     u"archivo de mensajes para %2."},
    {487, u"Attempt to access invalid address.", u"Intento de acceso a una dirección no válida."},
    {534, u"Arithmetic result exceeded 32 bits.", u"El resultado aritmético superó los 32 bits."},
    {995,
     u"The I/O operation has been aborted because of either a thread exit or an application "
     u"request.",
     u"La operación de E/S se anuló debido a una salida de subproceso o a una solicitud de "
     u"aplicación."},
    {997, u"Overlapped I/O operation is in progress.", u"Operación de E/S superpuesta en curso."},
    {998, u"Invalid access to memory location.", u"Acceso no válido a la ubicación de memoria."},
    {1004, u"Invalid flags.", u"Marcadores no válidos."},
    {1008, u"An attempt was made to reference a token that does not exist.",
     u"Se intentó hacer referencia a un token que no existe."},
    {1009, u"The configuration registry database is corrupt.",
     u"La base de datos del Registro de configuración está dañada."},
    {1010, u"The configuration registry key is invalid.",
     u"La clave del Registro de configuración no es válida."},
    {1011, u"The configuration registry key could not be opened.",
     u"No se puede abrir la clave del Registro de configuración."},
    {1012, u"The configuration registry key could not be read.",
     u"No se puede leer la clave del Registro de configuración."},
    {1013, u"The configuration registry key could not be written.",
     u"No se puede escribir la clave del Registro de configuración."},
    {1016,
     u"An I/O operation initiated by the registry failed unrecoverably. The registry could not "
     u"read in, or write out, or flush, one of the files that contain the system's image of the "
     u"registry.",
     u"Error irrecuperable en una operación de E/S iniciada por el Registro. El Registro no "
     u"pudo leer, escribir o vaciar uno de los archivos que contienen la imagen del sistema del "
     u"Registro."},
    {1018, u"Illegal operation attempted on a registry key that has been marked for deletion.",
     u"Operación no válida en una clave del Registro que se ha marcado para su eliminación."},
    {1113, u"No mapping for the Unicode character exists in the target multi-byte code page.",
     u"No existe una asignación para el carácter Unicode en la página de códigos multibyte de "
     u"destino."},
    {1114, u"A dynamic link library (DLL) initialization routine failed.",
     u"Error en una rutina de inicialización de biblioteca de vínculos dinámicos (DLL)."},
    {1168, u"Element not found.", u"Elemento no encontrado."},
    {1223, u"The operation was canceled by the user.", u"El usuario canceló la operación."},
    {1225, u"The remote computer refused the network connection.",
     u"El equipo remoto rechazó la conexión de red."},
    {1236, u"The network connection was aborted by the local system.",
     u"El sistema local anuló la conexión de red."},
    {1314, u"A required privilege is not held by the client.",
     u"El cliente no dispone de un privilegio requerido."},
    {1326, u"The user name or password is incorrect.",
     u"El nombre de usuario o la contraseña no son correctos."},
    {1359, u"An internal error occurred.", u"Error interno."},
    {1400, u"Invalid window handle.", u"Identificador de ventana no válido."},
    {1410, u"Class already exists.", u"La clase ya existe."},
    {1460, u"This operation returned because the timeout period expired.",
     u"Esta operación ha vuelto porque se agotó el tiempo de espera."},
    {1722, u"The RPC server is unavailable.", u"El servidor RPC no está disponible."},
    {1813, u"The specified resource type cannot be found in the image file.",
     u"No se encuentra el tipo de recurso especificado en el archivo de imagen."},
    {1816, u"Not enough quota is available to process this command.",
     u"No hay suficiente cuota disponible para procesar este comando."},
    {10054, u"An existing connection was forcibly closed by the remote host.",
     u"Se ha forzado la interrupción de una conexión existente por el host remoto."},
    {10060,
     u"A connection attempt failed because the connected party did not properly respond after a "
     u"period of time, or established connection failed because connected host has failed to "
     u"respond.",
     u"Se produjo un error durante el intento de conexión ya que la parte conectada no "
     u"respondió adecuadamente tras un periodo de tiempo, o bien se produjo un error en la "
     u"conexión establecida ya que el host conectado no ha podido responder."},
    {10061, u"No connection could be made because the target machine actively refused it.",
     u"No se puede establecer una conexión ya que el equipo de destino denegó expresamente "
     u"dicha conexión."},
    {11001, u"No such host is known.", u"Host desconocido."},
    {15100, u"The specified resource language ID cannot be found in the image file.",
     u"No se encuentra el identificador de idioma del recurso especificado en el archivo de "
     u"imagen."},
};

// HRESULTs of the other facilities.
constexpr SystemText kHResultTexts[] = {
    {0x8000FFFF, u"Catastrophic failure", u"Error catastrófico"},
    {0x8000000A, u"The data necessary to complete this operation is not yet available.",
     u"Los datos necesarios para completar esta operación aún no están disponibles."},
    {0x80004001, u"Not implemented", u"No implementado"},
    {0x80004002, u"No such interface supported", u"No se admite esta interfaz"},
    {0x80004003, u"Invalid pointer", u"Puntero no válido"},
    {0x80004004, u"Operation aborted", u"Operación anulada"},
    {0x80004005, u"Unspecified error", u"Error no especificado"},
    {0x80010106, u"Cannot change thread mode after it is set.",
     u"No se puede cambiar el modo de subproceso una vez establecido."},
    {0x80010108, u"The object invoked has disconnected from its clients.",
     u"El objeto invocado se ha desconectado de sus clientes."},
    {0x8001010E, u"The application called an interface that was marshalled for a different thread.",
     u"La aplicación llamó a una interfaz que se aplanó para un subproceso diferente."},
    // OLE Automation
    {0x80020001, u"Unknown interface.", u"Interfaz desconocida."},
    {0x80020003, u"Member not found.", u"No se encontró el miembro."},
    {0x80020004, u"Parameter not found.", u"No se encontró el parámetro."},
    {0x80020005, u"Type mismatch.", u"No coinciden los tipos."},
    {0x80020006, u"Unknown name.", u"Nombre desconocido."},
    {0x80020007, u"No named arguments.", u"No hay argumentos con nombre."},
    {0x80020008, u"Bad variable type.", u"Tipo de variable incorrecto."},
    {0x80020009, u"Exception occurred.", u"Excepción."},
    {0x8002000A, u"Out of present range.", u"Fuera del intervalo actual."},
    {0x8002000B, u"Invalid index.", u"Índice no válido."},
    {0x8002000C, u"Unknown language.", u"Idioma desconocido."},
    {0x8002000D, u"Memory is locked.", u"La memoria está bloqueada."},
    {0x8002000E, u"Invalid number of parameters.", u"Número de parámetros no válido."},
    {0x8002000F, u"Parameter not optional.", u"Parámetro no opcional."},
    {0x80020010, u"Invalid callee.", u"Destinatario no válido."},
    {0x80020011, u"Does not support a collection.", u"No admite una colección."},
    {0x80020012, u"Division by zero.", u"División por cero."},
    {0x80020013, u"Buffer too small", u"Búfer demasiado pequeño"},
    {0x8002801D, u"Library not registered.", u"Biblioteca no registrada."},
    {0x8002802B, u"Element not found.", u"No se encontró el elemento."},
    {0x80028CA0, u"Type mismatch.", u"No coinciden los tipos."},
    // Structured storage
    {0x80030001, u"Unable to perform requested operation.", u"No se puede realizar la operación solicitada."},
    {0x80030002, u"%1 could not be found.", u"No se encontró %1."},
    {0x80030003, u"The path %1 could not be found.", u"No se encontró la ruta de acceso %1."},
    {0x80030004, u"There are insufficient resources to open another file.",
     u"No hay recursos suficientes para abrir otro archivo."},
    {0x80030005, u"Access Denied.", u"Acceso denegado."},
    {0x80030006, u"Attempted an operation on an invalid object.",
     u"Se intentó realizar una operación en un objeto no válido."},
    {0x80030008, u"There is insufficient memory available to complete operation.",
     u"No hay memoria suficiente para completar la operación."},
    {0x80030009, u"Invalid pointer error.", u"Error de puntero no válido."},
    {0x80030012, u"There are no more entries to return.", u"No hay más entradas para devolver."},
    {0x80030013, u"Disk is write-protected.", u"El disco está protegido contra escritura."},
    {0x80030019, u"An error occurred during a seek operation.", u"Error durante una operación de búsqueda."},
    {0x8003001D, u"A disk error occurred during a write operation.",
     u"Error de disco durante una operación de escritura."},
    {0x8003001E, u"A disk error occurred during a read operation.",
     u"Error de disco durante una operación de lectura."},
    {0x80030020, u"A share violation has occurred.", u"Infracción de uso compartido."},
    {0x80030021, u"A lock violation has occurred.", u"Infracción de bloqueo."},
    {0x80030050, u"%1 already exists.", u"%1 ya existe."},
    {0x80030057, u"Invalid parameter error.", u"Error de parámetro no válido."},
    {0x80030070, u"There is insufficient disk space to complete operation.",
     u"No hay espacio suficiente en el disco para completar la operación."},
    {0x800300F0, u"Illegal write of non-simple property to simple property set.",
     u"Escritura no válida de una propiedad no simple en un conjunto de propiedades simple."},
    {0x800300FA, u"An API call exited abnormally.", u"Una llamada a la API finalizó de forma anómala."},
    {0x800300FB, u"The file %1 is not a valid compound file.",
     u"El archivo %1 no es un archivo compuesto válido."},
    {0x800300FC, u"The name %1 is not valid.", u"El nombre %1 no es válido."},
    {0x800300FD, u"An unexpected error occurred.", u"Error inesperado."},
    {0x800300FE, u"That function is not implemented.", u"Esa función no está implementada."},
    {0x800300FF, u"Invalid flag error.", u"Error de marcador no válido."},
    {0x80030100, u"Attempted to use an object that is busy.", u"Se intentó usar un objeto que está ocupado."},
    {0x80030101, u"The storage has been changed since the last commit.",
     u"El almacenamiento ha cambiado desde la última confirmación."},
    {0x80030102, u"Attempted to use an object that has ceased to exist.",
     u"Se intentó usar un objeto que ha dejado de existir."},
    {0x80030103, u"Can't save.", u"No se puede guardar."},
    {0x80030104, u"The compound file %1 was produced with an incompatible version of storage.",
     u"El archivo compuesto %1 se creó con una versión incompatible del almacenamiento."},
    {0x80030105, u"The compound file %1 was produced with a newer version of storage.",
     u"El archivo compuesto %1 se creó con una versión más reciente del almacenamiento."},
    {0x80030106, u"Share.exe or equivalent is required for operation.",
     u"Se requiere Share.exe o equivalente para la operación."},
    {0x80030107, u"Illegal operation called on non-file based storage.",
     u"Operación no válida llamada en un almacenamiento no basado en archivos."},
    {0x80030108, u"Illegal operation called on object with extant marshallings.",
     u"Operación no válida llamada en un objeto con cálculos de referencias existentes."},
    {0x80030109, u"The docfile has been corrupted.", u"El archivo docfile está dañado."},
    {0x80030110, u"OLE32.DLL has been loaded at the wrong address.",
     u"OLE32.DLL se ha cargado en una dirección incorrecta."},
    {0x80030201, u"The file download was aborted abnormally.  The file is incomplete.",
     u"La descarga del archivo se anuló de forma anómala. El archivo está incompleto."},
    {0x80030202, u"The file download has been terminated.", u"La descarga del archivo ha terminado."},
    // COM and OLE
    {0x80040007, u"Uninitialized object", u"Objeto no inicializado"},
    {0x80040064, u"Invalid FORMATETC structure", u"Estructura FORMATETC no válida"},
    {0x80040110, u"Class does not support aggregation (or class object is remote)",
     u"La clase no admite agregación (o el objeto de clase es remoto)"},
    {0x80040111, u"ClassFactory cannot supply requested class",
     u"ClassFactory no puede proporcionar la clase solicitada"},
    {0x80040150, u"Could not read key from registry", u"No se pudo leer la clave del Registro"},
    {0x80040151, u"Could not write key to registry", u"No se pudo escribir la clave en el Registro"},
    {0x80040152, u"Could not find the key in the registry", u"No se pudo encontrar la clave en el Registro"},
    {0x80040153, u"Invalid value for registry", u"Valor no válido para el Registro"},
    {0x80040154, u"Class not registered", u"Clase no registrada"},
    {0x80040155, u"Interface not registered", u"Interfaz no registrada"},
    {0x800401E3, u"Operation unavailable", u"Operación no disponible"},
    {0x800401E4, u"Invalid syntax", u"Sintaxis no válida"},
    {0x800401F0, u"CoInitialize has not been called.", u"No se ha llamado a CoInitialize."},
    {0x800401F3, u"Invalid class string", u"Cadena de clase no válida"},
    {0x800401F5, u"Application not found", u"No se encontró la aplicación"},
    {0x800401F8, u"DLL for class not found", u"No se encontró el archivo DLL para la clase"},
    {0x800401F9, u"Error in the DLL", u"Error en el archivo DLL"},
};

// Walks the rows from begin up to, but not including, end and gives back a pointer into the table
// itself, so nothing is copied and the caller frees nothing. The comparison covers all 32 bits,
// which leaves it to the caller to bring the code into the table's form first: 5 finds "Access is
// denied." in kWin32Texts, while 0x80070005 would find no row there. An empty range gives null.
const SystemText* Lookup(const SystemText* begin, const SystemText* end, uint32_t code) {
  // The rows need not be sorted, since each is tested in turn; a new one may go anywhere in its
  // table. If a code were entered twice, the earlier row would win and the later one would never
  // be seen. Code 5 is met at the sixth row, after 0, 1, 2, 3 and 4. The test against end comes
  // before the row is read, because end points one past the last row and must not be dereferenced.
  for (const SystemText* t = begin; t != end; ++t)
    if (t->code == code) return t;
  // Null means that no row has this code, and it is found out only after the whole table has been
  // read. Code 7 is an example: the rows go from 6 to 8, so the loop runs to the end. Code 0 is
  // not such a case, as it has a row of its own, so success and an unknown code stay distinct for
  // the caller.
  return nullptr;
}

}  // namespace

// Picks a table by the upper half of the code, finds the row, settles the language and then writes
// the sentence with a line end. The result replaces what *text held and is not appended to it. An
// unknown code gives false and leaves *text as it was. The pointer must be valid whenever a row
// can be found, because it is written without a test. With language 0, 0x0400 or 0x0800 the answer
// depends on the calling thread's language at that moment, so the same arguments may give a
// different text later.
bool SystemMessageText(HRESULT code, LANGID language, std::u16string* text) {
  // HRESULT is a signed type and failures have the top bit set, so 0x80004005 arrives as
  // -2147467259. The cast keeps the bits and makes the value large and positive again, which the
  // range test below relies on: as a signed number every failure would be less than 0xFFFF and
  // would be looked up as a bare Win32 code. It also matches the unsigned type of the keys in the
  // tables.
  const uint32_t value = static_cast<uint32_t>(code);
  // Each of the three branches below assigns this, so null after them means that the search
  // failed, not that no table was chosen. It points at a row of a constant table and is never
  // freed.
  const SystemText* found = nullptr;
  // A value whose upper half is zero is taken as a bare Win32 code. Zero belongs here too and
  // gives "The operation completed successfully.", so a success code also gets a text. The three
  // cases do not overlap: a value that passes this test has 0x0000 in its upper half and can't
  // match 0x8007 in the next one. The first value beyond the range, 0x10000, falls through to the
  // HRESULT table, where no row has it.
  if (value <= 0xFFFF) {
    // The value can be searched for as it stands, as there are no upper bits to remove: 32 finds
    // the row about a file in use by another process. The highest key in this table, 15100, is
    // well inside the 16-bit range, and a key above 0xFFFF could not be reached from here or from
    // the branch below.
    found = Lookup(std::begin(kWin32Texts), std::end(kWin32Texts), value);
  } else if ((value & 0xFFFF0000u) == 0x80070000u) {
    // The upper half is exactly 0x8007, so the lower half is the Win32 code and the two forms
    // share one row. For 0x80070057 the first mask leaves 0x80070000, the second leaves 0x57,
    // which is 87, and the text is "The parameter is incorrect." The match includes the failure
    // bit: 0x00070057 has 0x0007 on top and goes to the last branch instead. Since every 0x8007
    // value ends up here, a row for one in kHResultTexts would have no effect; its text belongs in
    // kWin32Texts under the lower half.
    found = Lookup(std::begin(kWin32Texts), std::end(kWin32Texts), value & 0xFFFF);
  } else {
    // Here the whole value is the key, because the lower half alone does not tell facilities
    // apart: 0x80020005 is "Type mismatch." and 0x80030005 is "Access Denied." There is no second
    // try in the Win32 table when no row matches. 0x80020002, for instance, has no row and ends as
    // not found, although its lower half, 2, has a text as a Win32 code.
    found = Lookup(std::begin(kHResultTexts), std::end(kHResultTexts), value);
  }
  // Leaving here, before *text is touched, is what keeps the caller's string unchanged on failure.
  // The caller must therefore look at the result, or it may show a text left over from an earlier
  // call. No general sentence is put in place of an unknown code. It also comes before the
  // language is settled, so the thread's language is not asked for in vain, and the lines below
  // may use found without a further test.
  if (!found) return false;
  // The neutral language and the user's and system's defaults stand for the thread's language.
  if (language == 0 || language == 0x0400 || language == 0x0800) language = GetThreadUILanguage();
  *text = UiText{found->english, found->spanish}.In(language);
  *text += u"\r\n";
  // By now *text holds the sentence and its line end. Code 5 in English gives the 17 units of
  // "Access is denied." and two more for "\r\n", 19 in all; a caller that wants the bare sentence
  // has to take off the last two. True says that the code was known. It does not say that the
  // language asked for is one of the two in the tables, because that choice is left to UiText and
  // is not checked here.
  return true;
}
