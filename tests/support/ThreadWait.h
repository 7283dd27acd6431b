// Where another thread of the test is: a test that must act while a thread sleeps in a
// wait (to show that the wait is woken, not merely never begun) looks at the thread's
// system call instead of sleeping a while and hoping the thread got there.
#pragma once

namespace testsupport {

// The calling thread's kernel id.
int ThisThreadId();

enum class WaitCall {
    Futex,  // a condition variable or an event
    Poll,   // poll, ppoll, select, epoll on descriptors
};

// Waits (real time, up to timeoutMs) until thread tid of this process sleeps in a system
// call of that kind; false if it never did.
bool WaitUntilAsleepIn(int tid, WaitCall call, int timeoutMs = 60000);

}  // namespace testsupport
