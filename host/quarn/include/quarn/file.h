// Files: the abstract host file, POSIX files and files over memory.
#pragma once
#include <cstdint>
#include "quarn/object.h"
#include "quarn/string.h"

namespace Qrn {

// Abstract file. Objects are plain (not counted), allocated through doAlloc, and
// owned by whoever created or received them. Failures raise a check error that
// names the file ("ERR_FILE_OPEN", "ERR_FILE_READ", "ERR_FILE_WRITE",
// "ERR_FILE_SEEK", "ERR_FILE_LENGTH"; parameters: file name, reason, "").
// Virtual operations, in order: destructor, GetFileName, Read, Write, GetPosition,
// Seek, SetLength, GetLength, Abort, Flush, Close, IsEndOfFile.
class CBaseFile : public CFoundationAllocated {
public:
    enum TSeekPosition { begin = 0, current = 1, end = 2 };

    CBaseFile() = default;
    CBaseFile(const CBaseFile&) = delete;
    CBaseFile& operator=(const CBaseFile&) = delete;
    virtual ~CBaseFile();

    virtual CUnicodeString GetFileName() const = 0;
    // Bytes read; fewer than asked only at the end of the file.
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    // Writes all bytes or raises; a short write is a failure.
    virtual void Write(const void* buffer, uint32_t count) = 0;
    virtual int64_t GetPosition() const = 0;
    // New position; a target before the start raises.
    virtual int64_t Seek(int64_t offset, TSeekPosition origin) = 0;
    virtual void SetLength(int64_t length) = 0;
    virtual int64_t GetLength() const = 0;
    virtual void Abort() = 0;  // closes, ignoring errors
    virtual void Flush() = 0;
    virtual void Close() = 0;
    virtual bool IsEndOfFile() const = 0;

    void SeekToBegin() { Seek(0, begin); }
};

// A file of the operating system. Flags: modeRead (32) opens an existing file for
// reading; modeCreateWrite (4113) creates or truncates a file for writing (and
// reading). Any other flags open for reading and writing without creating.
//
// Writes are buffered in a window of 1 MiB (malloc memory, taken at the first write
// shorter than that and kept until Close or Abort; the process then keeps one such
// block, whose contents are never read, for the next file's window, so that writing
// file after file does not fault a fresh block in each time). Such a write is copied
// into the window when it lands inside it and leaves the held bytes in at most two
// runs (a row written downwards ends short of the rows below it by its alignment
// bytes, which come next); otherwise the held bytes go out first, with pwrite, and
// the window moves to the write. Held bytes also go out before Read, GetLength,
// SetLength, IsEndOfFile, a Seek from the end, Flush and Close, and before a write of
// the window size or more, which goes straight to the file. While bytes are held the
// file keeps its own position: Seek from the start or the current position only
// moves it (a target before the start still raises). So a failed buffered write
// raises "ERR_FILE_WRITE" only when its bytes go out: at a later write, one of the
// operations above, Flush or Close. A failed Flush keeps the bytes it could not
// write; Close closes the descriptor and drops them either way; Abort drops them
// unwritten; the destructor closes and swallows any error, so a caller that must
// know calls Flush or Close first. Files opened for reading, pipes, and files
// without memory for the window are written directly.
class CFile : public CBaseFile {
public:
    enum { modeRead = 32, modeCreateWrite = 4113 };

    CFile(const CUnicodeString& name, unsigned flags);
    // Takes over `fd`, already open (a file the caller created and must not have
    // opened again by its name): the file closes it. `name` is what errors say.
    CFile(int fd, const CUnicodeString& name);
    ~CFile() override;

    CUnicodeString GetFileName() const override { return name; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    int64_t GetPosition() const override;
    int64_t Seek(int64_t offset, TSeekPosition origin) override;
    void SetLength(int64_t length) override;
    int64_t GetLength() const override;
    void Abort() override;
    void Flush() override;
    void Close() override;
    bool IsEndOfFile() const override;

private:
    // A run of buffered bytes not yet written: file offsets [start, end).
    struct CRun {
        int64_t start;
        int64_t end;
    };
    static constexpr uint32_t WindowBytes = 1u << 20;

    [[noreturn]] void Fail(const char* key, int error) const;
    bool Buffer(const void* buffer, uint32_t count);
    bool AddRun(int64_t start, int64_t end);
    void WriteOut() const;
    void Settle() const;
    void DropWindow();

    CUnicodeString name;
    int fd = -1;
    bool canBuffer = false;     // writable and seekable, and the window could be had
    uint8_t* window = nullptr;  // the window, file offsets [windowStart, windowStart + WindowBytes)
    int64_t windowStart = 0;
    // Writing the held bytes out does not change the file as seen through this
    // object, so the const operations that need it may do it.
    mutable CRun runs[2] = {};  // in file order, apart from each other
    mutable int runCount = 0;
    mutable bool ownPosition = false;  // `position` is the file's; the system's offset is stale
    int64_t position = 0;
};

// A file over a block of memory. Without Attach it owns a block that grows in steps
// of growBy bytes. Attach lends it a caller's block, which it reads and writes in
// place and never frees or reallocates: writing past an attached block's size raises
// "ERR_FILE_WRITE". Detach returns the block and leaves the file empty.
// Its name is "memory" unless one is given.
class CMemoryFile : public CBaseFile {
public:
    explicit CMemoryFile(uint32_t growBy = 1024);
    ~CMemoryFile() override;

    void Attach(void* buffer, uint32_t size, uint32_t growBy);
    void* Detach();
    void SetName(const CUnicodeString& newName) { name = newName; }
    const uint8_t* GetBuffer() const { return buffer; }

    CUnicodeString GetFileName() const override { return name; }
    uint32_t Read(void* buffer, uint32_t count) override;
    void Write(const void* buffer, uint32_t count) override;
    int64_t GetPosition() const override { return position; }
    int64_t Seek(int64_t offset, TSeekPosition origin) override;
    void SetLength(int64_t length) override;
    int64_t GetLength() const override { return length; }
    void Abort() override {}
    void Flush() override {}
    void Close() override {}
    bool IsEndOfFile() const override { return position >= length; }

private:
    void EnsureSize(uint64_t size);
    CUnicodeString name;
    uint8_t* buffer = nullptr;
    uint64_t size = 0;   // bytes available in the block
    int64_t length = 0;  // bytes of the file
    int64_t position = 0;
    uint32_t growBy;
    bool owned = true;
};

}  // namespace Qrn
