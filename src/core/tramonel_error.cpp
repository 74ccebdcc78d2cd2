#include "tramonel_error.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

namespace tramonel {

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
