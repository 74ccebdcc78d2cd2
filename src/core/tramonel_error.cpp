/*
 * Turns a failure into the Spanish sentence the user reads. An Error keeps its fields, and
 * compose() passes them through phrase(), which words the detail, and sentence(), which picks the
 * frame for the kind; the result is stored as the text of the std::runtime_error base. The with_
 * methods return changed copies, and they compose again where the new field appears in the
 * sentence. describe_errno() supplies fragments that fit in as a plain value, and
 * describe_current_exception() gives the text for whatever exception is being handled.
 */
#include "tramonel_error.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace tramonel {

namespace {

// The phrase a detail stands for; `value` fills it where it names something.
std::string phrase(Detail detail, const std::string& value)
{
    using D = Detail;
    // There is no default, so a compiler that checks enum switches can point out a Detail added
    // without a phrase. Such a detail would reach the return below the switch and show its bare
    // value.
    switch (detail) {
    // The value passes through unchanged. That is how a system reason arrives: the text for
    // ENOENT, given as the value of a CannotOpen, ends up after the colon in "No se pudo abrir
    // ...: el archivo o la carpeta no existe."
    case D::None: return value;
    case D::NameCut: return "un nombre de más de 127 bytes";
    case D::EmptyName: return "un nombre vacío";
    case D::IntegerTooLarge: return "un número entero demasiado grande";
    case D::NumberTooLarge: return "un número demasiado grande";
    case D::NestedTooDeep: return "un objeto anidado a demasiada profundidad";
    // The 64 is fixed text, so it has to be edited by hand if the depth that is followed changes.
    // The phrase is worded to come after "su árbol de páginas tiene" in PagesUnreadable.
    case D::PageTreeTooDeep: return "más niveles anidados de los que se siguen (64)";
    // Needs a value: an empty one would leave "el objeto , que no se puede leer".
    case D::UnreadableObject: return "el objeto " + value + ", que no se puede leer";
    // The "su" phrases refer back to a file, so they belong in a sentence that names it, as
    // SaveLoss does before putting the detail in parentheses.
    case D::Catalog: return "su catálogo";
    case D::Layers: return "sus capas";
    case D::Structure: return "su estructura";
    case D::Form: return "su formulario";
    case D::Bookmarks: return "sus marcadores";
    case D::PageLabels: return "sus etiquetas de página";
    case D::Attachments: return "sus archivos adjuntos";
    case D::PdfaProfile: return "su perfil PDF/A";
    // An infinitive, to follow "No hay memoria suficiente para" in NoMemory.
    case D::CompletingMerged: return "completar el documento combinado";
    case D::FinishingOperation: return "completar la operación";
    case D::Certified: return "su certificación no permite cambiar los campos";
    case D::NeedsRewrite: return "el archivo está dañado y solo se podría guardar reescrito entero";
    case D::PageTreeDamaged: return "el árbol de páginas está dañado y habría que rehacerlo";
    case D::LockedFieldScripts:
        return "un campo que la firma bloquea tiene guiones que podrían volver a abrir los demás campos, y quitarlos la invalidaría";
    case D::XfaTemplateCompressed: return "no se puede descomprimir su plantilla";
    case D::XfaTemplateNotXml: return "su plantilla no es XML bien formado";
    case D::XfaTemplateSplit: return "su plantilla está repartida entre varias partes del formulario y no se puede leer entera";
    case D::PdfLibraryError: return "error de la biblioteca de PDF";
    // Has no subject, so the sentence around it must already have named the folder, as
    // NoConverterProfile does.
    case D::FolderNotCreated: return "no se pudo crear";
    case D::NotZip: return "no es un paquete ZIP de Office";
    case D::ZipDamaged: return "el paquete ZIP está dañado";
    case D::PartNamesWrong: return "el paquete tiene nombres de parte repetidos o incorrectos";
    case D::MissingPart: return "falta la parte «" + value + "»";
    case D::PartUnreadable: return "no se puede leer una parte del paquete";
    case D::PartDamaged: return "una parte del paquete está dañada";
    case D::PartTooLarge: return "la parte «" + value + "» ocupa demasiado al descomprimirla";
    case D::PartDtd: return "la parte «" + value + "» contiene una declaración DTD, que no se admite";
    case D::PartXmlWrong: return "la parte «" + value + "» tiene XML incorrecto";
    case D::NoWorkbookPart: return "no contiene ningún libro";
    case D::PartNotWorkbook: return "la parte «" + value + "» no es un libro";
    case D::NoWorksheets: return "no contiene ninguna hoja de cálculo";
    case D::MissingSheet: return "falta la hoja «" + value + "»";
    case D::SheetDtd: return "una hoja contiene una declaración DTD, que no se admite";
    case D::SheetXmlIncomplete: return "una hoja tiene XML incompleto";
    case D::SheetXmlWrong: return "una hoja tiene XML incorrecto";
    // SheetRewriter reports this when the text it holds before or after the cell data passes 256
    // MiB. The cell data is streamed and does not count towards that bound.
    case D::SheetTooLargeOrDamaged: return "una hoja es demasiado grande o está dañada";
    // SheetRewriter::finish() reports this whenever it has not reached the tail, so it covers a
    // sheetData that is never closed as well as one that is absent.
    case D::SheetWithoutCells: return "una hoja no tiene datos de celdas (sheetData)";
    case D::SheetSecondPrefix:
        return "una hoja escribe sus datos de celdas con otro prefijo del mismo espacio de nombres, que no se admite";
    // Detected from a byte-order mark or a zero byte among the first four bytes of the part.
    case D::SheetUtf16: return "una hoja está codificada en UTF-16, y solo se admite UTF-8";
    case D::SheetNotWorksheet: return "una hoja no empieza por el elemento worksheet";
    case D::SheetOver16GiB: return "una hoja ocupa más de 16 GiB al descomprimirla";
    }
    return value;
}

// The one place where a failure becomes a sentence.
std::string sentence(Error::Kind kind, const std::string& file, const std::string& detail, const std::string& second, int page,
                     const std::string& command)
{
    using K = Error::Kind;
    // The name is quoted once here for the cases below, so they insert `f` as it is.
    const std::string f = quoted(file);
    // Page 0 means that no page is known. CopyLoss and CopyDamaged test for it, but LockDamaged
    // prints the number as given and so must be raised with a real page.
    const std::string p = std::to_string(page);
    switch (kind) {
    case K::Incomplete:
        // The detail is itself a file name here, so it is quoted like one.
        return "No se puede abrir " + f + ": falta una parte de Tramonel (" + quoted(detail) +
               "). Vuelve a instalar el programa.";
    case K::Missing: return f + " no existe.";
    case K::NotAFile: return f + " no es un archivo.";
    case K::NameUnreadable:
        return "No se puede abrir " + f + ": su nombre tiene caracteres que no están escritos en UTF-8. Cámbiale el nombre y "
               "vuelve a intentarlo.";
    case K::CannotOpen: return "No se pudo abrir " + f + ": " + detail + ".";
    case K::CannotRead: return "No se pudo leer " + f + ": " + detail + ".";
    case K::CannotSave: return "No se pudo guardar " + f + ": " + detail + ".";
    case K::NoMemory: return "No hay memoria suficiente para " + detail + ".";
    case K::NothingToMerge: return "No hay ningún PDF que combinar.";
    case K::NotPdf: return f + " no es un PDF válido o está dañado.";
    case K::TooLargeToOpen:
        // Takes two values. The constructor first composes this with an empty memory figure, and
        // with_second_value() composes it again with the real one.
        return f + " es demasiado grande para abrirlo: ocupa " + detail + " y el equipo tiene " + second + " de memoria.";
    case K::Password: return f + " está protegido con contraseña.";
    case K::Cancelled: return "Cancelaste la operación al pedirse la contraseña de " + f + ": no se escribió nada.";
    case K::PagesUnreadable:
        // An empty detail, meaning Detail::None without a value, selects the general sentence;
        // otherwise the phrase completes what the page tree "tiene".
        return detail.empty() ? f + " está dañado: no se pueden leer sus páginas."
                              : "No se pueden leer las páginas de " + f + ": su árbol de páginas tiene " + detail + ".";
    case K::NoPages: return f + " no contiene ninguna página.";
    case K::CopyLoss:
        // With page 3 this opens "La página 3 de" and the file; with page 0 it opens with the file
        // alone. The parentheses matter: without them the rest of the sentence would belong to the
        // second branch and vanish whenever there is a page.
        return (page ? "La página " + p + " de " + f : f) + " contiene datos que no se pueden copiar sin perder contenido (" +
               detail + ").";
    case K::CopyDamaged:
        // The page wins over the detail when both are set. With page 0 the detail must say what
        // was being copied, or the sentence has no object.
        return "No se pudo copiar " + (page ? "la página " + p : detail) + " de " + f + ": el archivo está dañado.";
    case K::LockDamaged: return "No se pudieron bloquear los campos de la página " + p + " de " + f + ": el archivo está dañado.";
    case K::SaveLoss:
        return f + " contiene datos que no se pueden guardar sin perder contenido (" + detail + "): no se escribió ninguna copia.";
    case K::SaveDamaged: return f + " está dañado: no se puede guardar una copia fiel.";
    case K::OverInputLink:
        return "No se puede guardar la copia bloqueada de " + f + ": «" + detail +
               "» es un enlace al propio archivo, que nunca se modifica. Borra o renombra ese enlace y vuelve a intentarlo.";
    case K::OverInput:
        return "No se puede guardar la copia bloqueada sobre el propio " + f +
               ", que nunca se modifica: el nombre del archivo debe terminar en «.pdf» (en minúsculas).";
    case K::Signed:
        return f + " está firmado digitalmente y bloquear sus campos invalidaría la firma: " + detail +
               ". No se escribió ninguna copia.";
    case K::XfaDamaged:
        return f + " tiene un formulario XFA dañado (" + detail + "): no se puede bloquear entero y no se escribió ninguna copia.";
    case K::OfficePassword:
        return f + " está protegido con contraseña: Tramonel no puede abrirlo así. Quítale la contraseña en el programa "
                   "con que lo creaste y vuelve a intentarlo.";
    case K::NotOfficePackage:
        return f + " no es un documento de Word, Excel o PowerPoint que se pueda abrir: está incompleto o es otro tipo de "
                   "archivo con ese nombre. Ábrelo en el programa con que lo creaste, guárdalo otra vez y vuelve a intentarlo.";
    case K::NotLocal: return f + " no está en este equipo: descárgalo primero y vuelve a intentarlo.";
    case K::NotPdfName: return f + " no es un PDF; elige archivos cuyo nombre termine en «.pdf».";
    case K::NotOfficeName:
        return f + " no es un documento de Word, Excel o PowerPoint; elige un archivo «.docx», «.xlsx» o «.pptx».";
    case K::NoToolFor:
        return f + " no es un PDF ni un documento de Word, Excel o PowerPoint: Tramonel no trabaja con ese tipo de archivo.";
    case K::OneFileOnly:
        return "Esta herramienta trabaja con un solo archivo cada vez, y le has dado " + detail + ": elige solo uno.";
    case K::NameNotUtf8:
        return "el nombre de " + f + " tiene caracteres que LibreOffice no puede leer (no está escrito en UTF-8). Cámbiale el "
               "nombre y vuelve a intentarlo.";
    case K::NameTooLong:
        return "el nombre de " + f + " es demasiado largo para que LibreOffice pueda convertirlo. Dale un nombre más corto y "
               "vuelve a intentarlo.";
    case K::FolderNotWritable: return "No se puede guardar el PDF en la carpeta " + f + ": " + detail + ".";
    case K::CannotReplace: return "Ya existe " + f + " y no se puede reemplazar: " + detail + ".";
    case K::NoLibreOffice:
        return "no se encontró LibreOffice: el programa «libreoffice» no está instalado o no está en la ruta de búsqueda. "
               "Instala LibreOffice para poder convertir documentos.";
    case K::NoConverterProfile:
        // Uses `file` rather than `f`, so the folder appears exactly as it was stored, between
        // guillemets written here.
        return "No se pudo preparar la carpeta de trabajo de LibreOffice «" + file + "»: " + detail + ".";
    case K::ConverterCrashed:
        return "LibreOffice se cerró de forma inesperada (quizá por falta de memoria) antes de terminar la conversión de " + f + ".";
    // The command stays empty until with_command() is called, and the text then reads "(orden: )".
    case K::ConverterFailed: return "LibreOffice terminó con el estado " + detail + " al convertir " + f + " (orden: " + command + ").";
    case K::NoPdfProduced:
        return "LibreOffice terminó sin producir ningún PDF de " + f +
               ". Puede que el documento esté dañado.";
    case K::NotWorkbook: return f + " no es un libro de Excel válido: " + detail + ".";
    case K::TooLarge: return f + " es demasiado grande para cambiar su diseño de impresión: " + detail + ".";
    case K::ReadOnly: return f + " es de solo lectura: no se cambió su diseño de impresión.";
    case K::EncryptedParts: return f + " tiene partes cifradas: no se puede cambiar su diseño de impresión.";
    }
    // Reached by a Kind that has no case above, so what() still names the file.
    return "Se produjo un error inesperado con " + f + ".";
}

}  // namespace

// The base is constructed before the members that the sentence is made from, so it starts with an
// empty text and the body fills it in.
Error::Error(Kind kind, std::string file, Detail detail, std::string value, int page)
    : std::runtime_error(std::string()), kind_(kind), file_(std::move(file)), detail_(detail), value_(std::move(value)), page_(page)
{
    compose();
}

// Detail::None makes phrase() return the value untouched. Delegating also means that the sentence
// is composed once, by the other constructor.
Error::Error(Kind kind, std::string file, std::string value, int page) : Error(kind, std::move(file), Detail::None, std::move(value), page)
{
}

// Must run again after a change to any field that sentence() reads, because what() returns the
// stored text and does not look at the fields.
void Error::compose()
{
    // std::runtime_error has no way to set its message, so a new one is assigned over the base
    // part. The cast limits the assignment to that part and leaves the fields of Error alone.
    static_cast<std::runtime_error&>(*this) =
        std::runtime_error(sentence(kind_, file_, phrase(detail_, value_), second_value_, page_, command_));
}

Error Error::with_command(std::string command) const
{
    // The change is made on a copy, so the caller has to throw or keep the returned error; the
    // original stays as it was.
    Error error = *this;
    error.command_ = std::move(command);
    error.compose();
    return error;
}

Error Error::with_library(int code, std::string message) const
{
    Error error = *this;
    error.library_ = {code, std::move(message)};
    // No compose() here: the library's words are not part of the sentence, so the copied text is
    // still right.
    return error;
}

Error Error::with_second_value(std::string value) const
{
    Error error = *this;
    error.second_value_ = std::move(value);
    error.compose();
    return error;
}

std::string describe_current_exception()
{
    try {
        // Rethrows the current exception to find out its type. With no exception being handled,
        // this statement would end the program through std::terminate.
        throw;
    } catch (const Error& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        // Built through Error to share its wording: NoMemory with this detail gives "No hay
        // memoria suficiente para completar la operación."
        return Error(Error::Kind::NoMemory, {}, Detail::FinishingOperation).what();
    } catch (...) {
        // Any other exception gets this general text; its own message, if it has one, is not
        // passed on.
        return "Se produjo un error inesperado.";
    }
}

// The results are fragments without a capital or a full stop, because sentence() places them after
// a colon and adds the stop itself.
std::string describe_errno(int err)
{
    switch (err) {
    case ENOENT: return "el archivo o la carpeta no existe";
    case EACCES:
    case EPERM: return "no tienes permiso de acceso";
    case ENOSPC: return "no queda espacio libre en el disco";
    case EDQUOT: return "se ha superado la cuota de disco";
    case EROFS: return "el disco es de solo lectura";
    case EISDIR: return "es una carpeta, no un archivo";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case ENAMETOOLONG: return "el nombre es demasiado largo";
    case EIO: return "error de lectura o escritura en el disco";
    case EFBIG: return "el archivo es demasiado grande";
    // EMFILE is the limit of this process and ENFILE that of the whole system; the user reads the
    // same words for both.
    case EMFILE:
    case ENFILE: return "hay demasiados archivos abiertos";
    case ENOMEM: return "no hay memoria suficiente";
    case ELOOP: return "la ruta contiene demasiados enlaces simbólicos";
    // A rename cannot cross from one filesystem to another, and this is the error it gives.
    case EXDEV: return "el destino está en otro disco";
    // An unlisted error keeps its number so that it can still be looked up: 26 gives "error del
    // sistema número 26".
    default: return "error del sistema número " + std::to_string(err);
    }
}

}  // namespace tramonel
