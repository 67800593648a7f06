#pragma once
// The desktop session's services the window and the interface ask for while they start.

namespace tessaloom::platform {

/// Starts, on a thread of its own, whatever the session bus would start on demand for the first
/// window: the session bus itself (autolaunched where none is running), the accessibility bus and
/// the Secret Service with an open session. Returns at once; nothing is read and nothing is
/// prompted for. The toolkit and the secret store then find them running instead of waiting on
/// the main thread, or in the interface's first call, for them to start one after another.
void warm_session_services();

}  // namespace tessaloom::platform
