#pragma once

#include "directorychangereader.h"

#include <QString>

#include <atomic>
#include <thread>

namespace ZAV::Platform {

// Keeps the dehydrated placeholders of a connected sync root shut. A placeholder has no
// permission bits, so that no program reads zeros from it; a user who gives it some back
// (chmod) would let every program read the zeros, and a copy of it would be taken for a file
// of the user's. The guard watches the root's tree for such changes on a thread of its own and
// shuts the placeholder again at once; the bits given to it are the ones it gets with its
// content. When it starts (and after the system dropped changes) it goes through the whole
// tree, for what changed while no provider was connected.
//
// A placeholder that a program changed (written into, resized) is left as it is: it holds the
// user's bytes, which the next run keeps aside. A program quicker than the guard may still
// read the zeros in the moment between the change and the guard's answer.
class CloudPlaceholderGuard
{
public:
    explicit CloudPlaceholderGuard(const QString &rootPath);
    // Stops the thread and waits for it.
    ~CloudPlaceholderGuard();
    CloudPlaceholderGuard(const CloudPlaceholderGuard &) = delete;
    CloudPlaceholderGuard &operator=(const CloudPlaceholderGuard &) = delete;

    void stop();

private:
    void run();
    void sweep();
    void check(const QString &path);

    const QString _rootPath;
    DirectoryChangeReader _reader;
    std::atomic<bool> _stopped{false};
    std::thread _thread;
};

} // namespace ZAV::Platform
