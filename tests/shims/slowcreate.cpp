// A library preloaded into bmptool by the signal tests: it stretches the moments in
// which a temporary output file (a name whose last part begins with a dot) could be
// created again by its name. Each open or fopen that would create such a file
// without O_EXCL waits 2 ms first, and each removal of one waits 2 ms after it, so
// that a signal's cleanup, removing the files one by one, meets a writer about to
// open its file. What the calls do is unchanged; only their timing is.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool IsTemporary(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* leaf = slash ? slash + 1 : path;
    return leaf[0] == '.' && leaf[1] != '\0' && leaf[1] != '.';
}

void Pause()
{
    timespec wait = {0, 2000000};
    ::nanosleep(&wait, nullptr);
}

bool Recreates(const char* path, int flags)
{
    return (flags & O_CREAT) && !(flags & O_EXCL) && IsTemporary(path);
}

template <class F>
F Next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

typedef int (*OpenCall)(const char*, int, ...);
typedef std::FILE* (*FopenCall)(const char*, const char*);

int Open(const char* call, const char* path, int flags, mode_t mode)
{
    if (Recreates(path, flags)) Pause();
    return Next<OpenCall>(call)(path, flags, mode);
}

std::FILE* Fopen(const char* call, const char* path, const char* how)
{
    if ((std::strchr(how, 'w') || std::strchr(how, 'a')) && !std::strchr(how, 'x') && IsTemporary(path)) Pause();
    return Next<FopenCall>(call)(path, how);
}

mode_t ModeOf(int flags, va_list& rest)
{
    return (flags & O_CREAT) ? mode_t(va_arg(rest, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    return Open("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = ModeOf(flags, rest);
    va_end(rest);
    return Open("open64", path, flags, mode);
}

extern "C" std::FILE* fopen(const char* path, const char* how)
{
    return Fopen("fopen", path, how);
}

extern "C" std::FILE* fopen64(const char* path, const char* how)
{
    return Fopen("fopen64", path, how);
}

extern "C" int unlink(const char* path)
{
    typedef int (*UnlinkCall)(const char*);
    const int result = Next<UnlinkCall>("unlink")(path);
    if (result == 0 && IsTemporary(path)) Pause();
    return result;
}
