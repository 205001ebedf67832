/*
 * bv_tools: the hosts' tools around a bv engine, behind one C function.
 *
 * libbv_tools is a second, optional library beside libbv. It answers the
 * questions a host has about its engine's state and history (carry learning
 * across a configuration change, evaluate other configurations on a decision
 * log). It never changes what libbv answers.
 *
 * Every string is NUL-terminated UTF-8; requests and responses are JSON.
 *
 * Ownership:
 *   - `tool` and `request` are borrowed for the duration of the call.
 *   - The returned string belongs to the caller, who releases it with
 *     bv_tools_free exactly once.
 *
 * Threads: calls are independent and may run on any threads at once.
 */
#ifndef BV_TOOLS_H
#define BV_TOOLS_H

#if defined(__GNUC__)
#  define BV_TOOLS_API __attribute__((visibility("default")))
#else
#  define BV_TOOLS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Runs the tool named `tool` ("migrate" or "evaluate") on the JSON request
 * text `request`, and returns a new JSON text: {"data":...,"ok":true} on
 * success, {"error":"...","ok":false} on failure. Returns NULL only when
 * `tool` or `request` is NULL. The documents of each tool are described in
 * the installed documentation (docs/migration.md, docs/evaluation.md).
 */
BV_TOOLS_API char *bv_tools_call(const char *tool, const char *request);

/* Releases a string returned by bv_tools_call; NULL is ignored. */
BV_TOOLS_API void bv_tools_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* BV_TOOLS_H */
