// jemalloc's settings, compiled into every program that allocates through it
// (cmake/LorvaneOptions.cmake); jemalloc reads them as it starts.
//
// Pages freed and not reused go back to the system after about a second
// rather than jemalloc's default of ten: a long history upload or import
// frees and makes its parts all the time, and with the default the pages it
// had freed stayed resident for the whole run.

extern "C" {
// NOLINTNEXTLINE: the name and type are jemalloc's.
extern const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:1000";
}
