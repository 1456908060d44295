#pragma once
// IStreamBufferFileOps: the file operations a stream buffer ring performs on its backing files
// (create, write, open for reading, close, delete), so that tests can slow them down or fail
// them. The ring never calls one of them while holding the lock its position queries take.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

class IStreamBufferFileOps {
public:
    virtual ~IStreamBufferFileOps() = default;
    // As open(2), write(2), close(2) and unlink(2): -1 and errno on failure.
    virtual int Open(const std::string& path, int flags, mode_t mode) = 0;
    virtual ssize_t Write(int fd, const void* data, std::size_t size) = 0;
    virtual int Close(int fd) = 0;
    virtual int Unlink(const std::string& path) = 0;
};

// The system's calls.
std::shared_ptr<IStreamBufferFileOps> SystemStreamBufferFileOps();
