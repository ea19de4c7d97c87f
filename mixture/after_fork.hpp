#pragma once
// A process made by fork() has only the thread that forked: the OpenMP
// runtime's pool of the parent did not come along, and a team started on it
// waits forever for threads that do not exist. The module marks such a child
// (a pthread_atfork handler), and the assemblies' loops then run on the one
// thread it has.

#include <atomic>

namespace viscora {

// True in a process forked from one that loaded the module.
inline std::atomic<bool> forked_child{false};

}  // namespace viscora
