/*
 * bv: an embeddable learning decision engine behind five C functions.
 *
 * Every string that crosses this interface is NUL-terminated UTF-8.
 * Requests and responses are JSON texts. The documents, the messages and the
 * guides are in the README and its docs/ folder, installed with the library
 * under <prefix>/share/doc/bv (README.md and the guides in docs/).
 *
 * Ownership, in short:
 *   - A BvEngine belongs to the caller from bv_engine_new until it is passed
 *     to bv_engine_free, exactly once.
 *   - Input strings are only borrowed for the duration of one call.
 *   - Every string returned by bv_engine_request belongs to the caller and is
 *     released with bv_string_free, exactly once. It stays valid after the
 *     engine that produced it has been freed.
 *   - The string returned by bv_last_error belongs to the library: never free
 *     or modify it. It stays valid until the same thread next calls
 *     bv_engine_new or bv_engine_request, or ends.
 *
 * Threads: the library starts no thread and takes no lock. Calls that pass
 * the same handle must be serialized by the caller; different handles may be
 * used on different threads at once, and a handle may move between threads
 * between calls. The last error is kept per thread.
 */
#ifndef BV_H
#define BV_H

#if defined(_WIN32)
#  if defined(BV_BUILDING_LIBRARY)
#    define BV_API __declspec(dllexport)
#  else
#    define BV_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define BV_API __attribute__((visibility("default")))
#else
#  define BV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An engine handle. Opaque: only ever used through a pointer. */
typedef struct BvEngine BvEngine;

/*
 * Creates an engine from a JSON configuration text.
 *
 * config_json: borrowed; read up to its first NUL byte; must be valid UTF-8.
 * Returns a new handle owned by the caller (release it with bv_engine_free),
 * or NULL on failure, in which case bv_last_error() describes the failure.
 * On success the calling thread's last error is cleared.
 */
BV_API BvEngine *bv_engine_new(const char *config_json);

/*
 * Runs one JSON request on an engine and returns its JSON response.
 *
 * engine: may be NULL (answered with an error response).
 * request_json: borrowed; may be NULL (answered with an error response).
 * Returns a response string that is never NULL and is owned by the caller:
 * release it with bv_string_free. The response is either
 * {"data":...,"ok":true} or {"error":"...","ok":false}.
 *
 * Failures at the boundary (null handle, unusable handle, null or non-UTF-8
 * request) and internal faults are also stored as the calling thread's last
 * error; failures of the request itself are reported in the response only,
 * and leave the last error empty.
 */
BV_API char *bv_engine_request(BvEngine *engine, const char *request_json);

/*
 * Destroys an engine and releases its handle. NULL is ignored. The handle
 * must not be used afterwards. Leaves the last error untouched.
 */
BV_API void bv_engine_free(BvEngine *engine);

/*
 * Returns the calling thread's last error text, or NULL when there is none.
 * The text is owned by the library (do not free it); it stays valid until the
 * same thread next calls bv_engine_new or bv_engine_request.
 */
BV_API const char *bv_last_error(void);

/*
 * Releases a response string returned by bv_engine_request. NULL is ignored.
 * Leaves the last error untouched. Never pass the bv_last_error pointer here.
 */
BV_API void bv_string_free(char *response);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* BV_H */
