#include "mupdf_core.h"

#include "tramonel_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramonel::mu {

namespace {

void ignore_message(void*, const char*) {}

struct ContextDeleter {
    void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

// Called right after fz_catch: turns the caught MuPDF error into a C++ one.
[[noreturn]] void throw_caught(fz_context* ctx)
{
    throw Failure(fz_caught(ctx), fz_caught_message(ctx));
}

}  // namespace

fz_context* context()
{
    thread_local std::unique_ptr<fz_context, ContextDeleter> ctx = [] {
        fz_context* c = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        if (!c)
            throw Error("No hay memoria suficiente para iniciar la biblioteca de PDF.");
        fz_set_warning_callback(c, ignore_message, nullptr);
        fz_set_error_callback(c, ignore_message, nullptr);
        return std::unique_ptr<fz_context, ContextDeleter>(c);
    }();
    return ctx.get();
}

void DocumentDeleter::operator()(pdf_document* doc) const noexcept
{
    pdf_drop_document(context(), doc);  // never throws
}

void GraftMapDeleter::operator()(pdf_graft_map* map) const noexcept
{
    pdf_drop_graft_map(context(), map);
}

Document open_document(const std::string& path)
{
    // Look at the file ourselves first, so that a missing or unreadable file is
    // named for what it is rather than by MuPDF's generic message.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            throw Error(quoted(path) + " no existe.", path, {}, err);
        throw Error("No se pudo abrir " + quoted(path) + ": " + describe_errno(err) + ".", path, {}, err);
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        throw Error(quoted(path) + " no es un archivo.", path);

    fz_context* ctx = context();
    pdf_document* raw = nullptr;
    fz_var(raw);
    try {
        fz_try(ctx) raw = pdf_open_document(ctx, path.c_str());
        fz_catch(ctx) throw_caught(ctx);
    } catch (const Failure& f) {
        throw Error(quoted(path) + " no es un PDF válido o está dañado.", path, f.what(), f.code());
    }
    Document doc(raw);

    int locked = 0;
    fz_var(locked);
    fz_try(ctx) locked = pdf_needs_password(ctx, doc.get());
    fz_catch(ctx) locked = 1;
    if (locked)
        throw Error(quoted(path) + " está protegido con contraseña.", path);

    int pages = 0;
    try {
        pages = count_pages(doc.get());
    } catch (const Failure& f) {
        throw Error(quoted(path) + " está dañado: no se pueden leer sus páginas.", path, f.what(), f.code());
    }
    if (pages <= 0)
        throw Error(quoted(path) + " no contiene ninguna página.", path);
    return doc;
}

Document create_document()
{
    fz_context* ctx = context();
    pdf_document* raw = nullptr;
    fz_var(raw);
    fz_try(ctx) raw = pdf_create_document(ctx);
    fz_catch(ctx) throw_caught(ctx);
    return Document(raw);
}

int count_pages(pdf_document* doc)
{
    fz_context* ctx = context();
    int n = 0;
    fz_var(n);
    fz_try(ctx) n = pdf_count_pages(ctx, doc);
    fz_catch(ctx) throw_caught(ctx);
    return n;
}

GraftMap new_graft_map(pdf_document* dst)
{
    fz_context* ctx = context();
    pdf_graft_map* raw = nullptr;
    fz_var(raw);
    fz_try(ctx) raw = pdf_new_graft_map(ctx, dst);
    fz_catch(ctx) throw_caught(ctx);
    return GraftMap(raw);
}

void graft_page(pdf_graft_map* map, pdf_document* src, int page)
{
    fz_context* ctx = context();
    fz_try(ctx) pdf_graft_mapped_page(ctx, map, -1, src, page);
    fz_catch(ctx) throw_caught(ctx);
}

namespace {

// fz_output over a file descriptor we own, remembering why a write failed.
struct FdSink {
    int fd;
    int error;
};

void sink_write(fz_context* ctx, void* opaque, const void* data, size_t n)
{
    auto* sink = static_cast<FdSink*>(opaque);
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(sink->fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            sink->error = errno;
            fz_throw(ctx, FZ_ERROR_GENERIC, "write failed");
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

int64_t sink_tell(fz_context* ctx, void* opaque)
{
    auto* sink = static_cast<FdSink*>(opaque);
    const off_t pos = ::lseek(sink->fd, 0, SEEK_CUR);
    if (pos < 0) {
        sink->error = errno;
        fz_throw(ctx, FZ_ERROR_GENERIC, "tell failed");
    }
    return pos;
}

void sink_seek(fz_context* ctx, void* opaque, int64_t off, int whence)
{
    auto* sink = static_cast<FdSink*>(opaque);
    if (::lseek(sink->fd, static_cast<off_t>(off), whence) < 0) {
        sink->error = errno;
        fz_throw(ctx, FZ_ERROR_GENERIC, "seek failed");
    }
}

}  // namespace

void write_document(pdf_document* doc, int fd, const pdf_write_options& options, int& errno_out)
{
    fz_context* ctx = context();
    FdSink sink{fd, 0};
    fz_output* out = nullptr;
    fz_var(out);
    int failed = 0;
    fz_try(ctx)
    {
        out = fz_new_output(ctx, 1 << 16, &sink, sink_write, nullptr, nullptr);
        out->seek = sink_seek;
        out->tell = sink_tell;
        pdf_write_document(ctx, doc, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) failed = 1;
    errno_out = sink.error;
    if (failed)
        throw_caught(ctx);
}

pdf_write_options compact_write_options()
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_compress = 1;
    opts.do_compress_images = 1;
    opts.do_compress_fonts = 1;
    opts.do_garbage = 1;
    return opts;
}

}  // namespace tramonel::mu
