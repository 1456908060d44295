#pragma once
// Opening files the user names (a recording, the channel file, a multiplex, the broadcast
// file, the log). The open never waits: a named pipe without a writer (or, for writing, without
// a reader) would otherwise hold the calling thread, often the user-interface thread, in open
// until someone opens its other end. For reading, anything that is no regular file (a pipe, a
// device, a folder, a socket) is refused as an unreadable file is.
#include <cstdio>
#include <string>

// A read-only descriptor (close-on-exec, blocking reads) of the regular file at `path`; -1
// with errno set when it cannot be opened or is no regular file (EISDIR for a folder, EINVAL
// otherwise).
int OpenRegularFile(const char* path);

// The same as a C stream in binary read mode; null on failure.
std::FILE* OpenRegularStream(const char* path);

// A write-only descriptor (close-on-exec, blocking writes) of the file at `path`, made with
// `mode` when it does not exist and emptied when it does. A named pipe is never waited for: its
// open fails at once without a reader, and a pipe, a socket or a folder is refused (-1 with
// errno set). A device is taken as before: writes to /dev/null or /dev/full do what the device
// does.
int CreateFileForWriting(const char* path, unsigned mode);

// Reads the whole regular file at `path` into `text` when it holds at most `maxBytes`. False,
// with `text` empty, when it cannot be opened, is no regular file, cannot be read or is larger
// (`tooLarge` then says which).
bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* text,
                     bool* tooLarge = nullptr);
