/*
 * Wraps libgsf to put one stream into, and take one stream out of, the root storage of a compound
 * file held in memory. The path functions add reading a whole file under a size cap, and writing
 * through a temporary file that is synced and renamed into place. Every libgsf entry point first
 * runs initGsf, which sets libgsf up once per process. Results come back as a bool, with a
 * one-line reason in error on failure.
 */
#include "layout/file/compoundfile.h"

#include <gsf/gsf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Layouts are small; anything this large is not one and is not read whole.
constexpr size_t kMaxFileSize = size_t(512) << 20;

// libgsf reports what it finds wrong in a damaged file through GLib's log
// as well as through the GError we turn into our own message; the log lines
// would only repeat it on standard error, so they are dropped.
void dropLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// call_once runs gsf_init a single time even when several threads open or save at once; the
// handlers for libgsf's own log domains then stay installed for the life of the process.
void initGsf() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const auto levels =
            GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE |
                           G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        for (const char* domain : {"libgsf", "libgsf:msole"})
            g_log_set_handler(domain, levels, dropLogMessage, nullptr);
    });
}

// Some of libgsf's complaints about a damaged file go to GLib's default log
// domain, which is not libgsf's alone; it is silenced only while we read.
class QuietDefaultLog {
public:
    // The handler is installed on construction and removed by its id in the destructor, so the
    // silence covers one read, early returns included.
    QuietDefaultLog()
        : mId(g_log_set_handler(
              nullptr,
              GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_MESSAGE),
              dropLogMessage, nullptr)) {}
    ~QuietDefaultLog() { g_log_remove_handler(nullptr, mId); }
    // Copying is barred so the handler id is removed only once.
    QuietDefaultLog(const QuietDefaultLog&) = delete;
    QuietDefaultLog& operator=(const QuietDefaultLog&) = delete;

private:
    guint mId;
};

// Takes ownership of err and frees it; a null err, or one without a message, gives "unknown
// error".
std::string gerrorText(GError* err) {
    std::string text = err && err->message ? err->message : "unknown error";
    if (err)
        g_error_free(err);
    return text;
}

} // namespace

bool CompoundFile::build(const char* streamName, const std::vector<uint8_t>& stream,
                         std::vector<uint8_t>& file, std::string& error) {
    initGsf();
    // mem receives the whole compound file; ole writes its structure into it.
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    bool ok = ole != nullptr;
    if (ok) {
        // FALSE creates a stream rather than a storage.
        GsfOutput* child = gsf_outfile_new_child(ole, streamName, FALSE);
        ok = child != nullptr;
        if (ok) {
            // An empty stream is only created and closed, giving a zero-length stream; data() of
            // an empty vector may be null.
            if (!stream.empty())
                ok = gsf_output_write(child, stream.size(), stream.data());
            // The child is closed even after a failed write; close runs first, so a write failure
            // is still kept in ok.
            ok = gsf_output_close(child) && ok;
            g_object_unref(child);
        }
        // Closing the compound file writes its structure out; only after this do mem's bytes form
        // a complete file.
        ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
        g_object_unref(ole);
    }
    if (ok) {
        // The bytes are copied into file before the unref below releases mem.
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem));
        const gsf_off_t size = gsf_output_size(mem);
        file.assign(bytes, bytes + size);
    } else {
        error = "cannot build the compound file";
    }
    // Closing the compound file closes the memory sink under it as well.
    if (!gsf_output_is_closed(mem))
        gsf_output_close(mem);
    g_object_unref(mem);
    return ok;
}

bool CompoundFile::readStream(const uint8_t* file, size_t size, const char* streamName,
                              std::vector<uint8_t>& stream, std::string& error) {
    initGsf();
    QuietDefaultLog quiet;
    // FALSE: the input does not take the caller's buffer, which must outlive it; everything is
    // read before this function returns.
    GsfInput* in = gsf_input_memory_new(file, static_cast<gsf_off_t>(size), FALSE);
    if (!in) {
        error = "cannot read the file";
        return false;
    }
    GError* err = nullptr;
    GsfInfile* ole = gsf_infile_msole_new(in, &err);
    g_object_unref(in);
    if (!ole) {
        error = "not a compound file, or a damaged one (" + gerrorText(err) + ")";
        return false;
    }
    bool ok = false;
    GsfInput* child = gsf_infile_child_by_name(ole, streamName);
    if (!child) {
        error = std::string("no \"") + streamName + "\" stream in the compound file";
    } else {
        const gsf_off_t streamSize = gsf_input_size(child);
        // A stream's bytes are stored in the file, so its size can never be
        // larger than the file's.
        if (streamSize < 0 || static_cast<uint64_t>(streamSize) > size) {
            error = std::string("the \"") + streamName + "\" stream claims " +
                    std::to_string(streamSize) + " bytes in a file of " + std::to_string(size);
        } else {
            // After the check above, the buffer is never larger than the file itself, so a damaged
            // directory cannot make this resize huge.
            stream.resize(static_cast<size_t>(streamSize));
            // A zero-size stream succeeds without a read.
            ok = streamSize == 0 ||
                 gsf_input_read(child, static_cast<size_t>(streamSize), stream.data());
            if (!ok)
                error = std::string("the \"") + streamName + "\" stream is cut short";
        }
        g_object_unref(child);
    }
    g_object_unref(ole);
    // Once the compound file is open, any failure leaves stream empty rather than partly filled.
    if (!ok)
        stream.clear();
    return ok;
}

bool CompoundFile::readStream(const std::string& path, const char* streamName,
                              std::vector<uint8_t>& stream, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n = 0;
    bool tooLarge = false;
    // The cap is checked before each append, so at most kMaxFileSize bytes are ever held; a 64 KiB
    // chunk that would cross it stops the read.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (bytes.size() + n > kMaxFileSize) {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // ferror tells a read error from a normal end of file; both end the loop with n at 0.
    const bool readError = std::ferror(f);
    std::fclose(f);
    if (readError) {
        error = "read error";
        return false;
    }
    if (tooLarge) {
        error = "file is too large to be a layout";
        return false;
    }
    return readStream(bytes.data(), bytes.size(), streamName, stream, error);
}

bool CompoundFile::writeStream(const std::string& path, const char* streamName,
                               const std::vector<uint8_t>& stream, std::string& error) {
    std::vector<uint8_t> file;
    if (!build(streamName, stream, file, error))
        return false;
    return writeFileAtomically(path, file, error);
}

bool CompoundFile::writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                       std::string& error) {
    // mkstemp replaces the trailing XXXXXX in place, so tmp then names the created file, beside
    // path and so on the same file system for the rename.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        error = std::string("cannot create a temporary file beside it: ") + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so it is set to 0 and restored at once; with umask 022
    // the file gets 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    size_t done = 0;
    while (done < bytes.size()) {
        // A write may store fewer bytes than asked; the loop goes on from done, retries on EINTR
        // and stops on any other error.
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // errno is saved before fsync and close can change it; the message later uses the write error
    // if bytes were missing, else the fsync error.
    const int writeErrno = errno;
    // fsync before rename makes the new contents reach the disk before they replace the old file.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    const int syncErrno = errno;
    // close runs in every case; on failure the temporary file is removed so none is left beside
    // path.
    if (::close(fd) != 0 || !written) {
        error = std::string("cannot write: ") +
                std::strerror(done == bytes.size() ? syncErrno : writeErrno);
        ::unlink(tmp.c_str());
        return false;
    }
    // rename replaces path in one step, so readers see either the old file or the new one.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = std::string("cannot replace the file: ") + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}
