// ThreadSanitizer sees the sound-server client library's own mutexes (it is not instrumented and
// locks priority-inheriting mutexes) and reports their first lock on the library's event-loop
// thread as a race with their allocation. Only that report is silenced; races in our code, and
// in the library's other functions, are still reported. Likewise its packet pool: a lock-free list
// shared by all connections, so a packet freed by one and reused by another looks like a race
// when two connections are busy at once.
extern "C" const char* __tsan_default_suppressions() { return "race:pa_mutex_lock\nrace:pa_packet_new_data\n"; }
