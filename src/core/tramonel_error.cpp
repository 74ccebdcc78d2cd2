#include "tramonel_error.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace tramonel {

namespace {

// The one place where a failure becomes a sentence.
std::string compose(Error::Kind kind, const std::string& file, const std::string& detail, int page, const std::string& command)
{
    using K = Error::Kind;
    const std::string f = quoted(file);
    const std::string p = std::to_string(page);
    switch (kind) {
    case K::Missing: return f + " no existe.";
    case K::NotAFile: return f + " no es un archivo.";
    case K::CannotOpen: return "No se pudo abrir " + f + ": " + detail + ".";
    case K::CannotRead: return "No se pudo leer " + f + ": " + detail + ".";
    case K::CannotSave: return "No se pudo guardar " + f + ": " + detail + ".";
    case K::NoMemory: return "No hay memoria suficiente para " + detail + ".";
    case K::NothingToMerge: return "No hay ningún PDF que combinar.";
    case K::NotPdf: return f + " no es un PDF válido o está dañado.";
    case K::TooLargeToOpen: return f + " es demasiado grande para abrirlo: " + detail + ".";
    case K::Password: return f + " está protegido con contraseña.";
    case K::PagesUnreadable: return f + " está dañado: no se pueden leer sus páginas.";
    case K::NoPages: return f + " no contiene ninguna página.";
    case K::CopyLoss:
        return (page ? "La página " + p + " de " + f : f) + " contiene datos que no se pueden copiar sin perder contenido (" +
               detail + ").";
    case K::CopyDamaged:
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
    case K::NameTooLong:
        return "el nombre de " + f + " es demasiado largo para que LibreOffice pueda convertirlo. Dale un nombre más corto y "
               "vuelve a intentarlo.";
    case K::FolderNotWritable: return "No se puede guardar el PDF en la carpeta " + f + ": " + detail + ".";
    case K::CannotReplace: return "Ya existe " + f + " y no se puede reemplazar: " + detail + ".";
    case K::NoLibreOffice:
        return "no se encontró LibreOffice: el programa «libreoffice» no está instalado o no está en la ruta de búsqueda. "
               "Instala LibreOffice para poder convertir documentos.";
    case K::NoConverterProfile:
        return "No se pudo preparar la carpeta de trabajo de LibreOffice " + f + ": " + detail + ".";
    case K::ConverterCrashed: return "LibreOffice se interrumpió de forma inesperada antes de terminar la conversión de " + f + ".";
    case K::ConverterFailed: return "LibreOffice terminó con el estado " + detail + " al convertir " + f + " (orden: " + command + ").";
    case K::NoPdfProduced:
        return "LibreOffice terminó sin producir ningún PDF de " + f +
               ". Puede que el documento esté dañado.";
    case K::NotWorkbook: return f + " no es un libro de Excel válido: " + detail + ".";
    case K::TooLarge: return f + " es demasiado grande para cambiar su diseño de impresión: " + detail + ".";
    case K::WorkbookIo: return "No se pudo " + detail + " " + f + ": " + command + ".";
    case K::ReadOnly: return f + " es de solo lectura: no se cambió su diseño de impresión.";
    case K::EncryptedParts: return f + " tiene partes cifradas: no se puede cambiar su diseño de impresión.";
    }
    return "Se produjo un error inesperado con " + f + ".";
}

}  // namespace

Error::Error(Kind kind, std::string file, std::string detail, int page, std::string command)
    : std::runtime_error(compose(kind, file, detail, page, command)), kind_(kind), file_(std::move(file)), page_(page),
      detail_(std::move(detail))
{
}

std::string describe_current_exception()
{
    try {
        throw;
    } catch (const Error& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "No hay memoria suficiente para completar la operación.";
    } catch (...) {
        return "Se produjo un error inesperado.";
    }
}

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
    case EMFILE:
    case ENFILE: return "hay demasiados archivos abiertos";
    case ENOMEM: return "no hay memoria suficiente";
    case ELOOP: return "la ruta contiene demasiados enlaces simbólicos";
    case EXDEV: return "el destino está en otro disco";
    default: return "error del sistema número " + std::to_string(err);
    }
}

}  // namespace tramonel
