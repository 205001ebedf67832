/*
 * bv_tools: the hosts' tools around a bv engine, behind one C function.
 *
 * libbv_tools is a second, optional library beside libbv. It answers the
 * questions a host has about its engine's state and history (carry learning
 * across a configuration change, evaluate other configurations on a decision
 * log), and writes the decision log itself. It never changes what libbv
 * answers.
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

#include <stddef.h>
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
 * Runs the tool named `tool` ("migrate", "evaluate" or "restore_hint") on
 * the JSON request text `request`, and returns a new JSON text:
 * {"data":...,"ok":true} on success, {"error":"...","ok":false} on failure.
 * Returns NULL only when `tool` or `request` is NULL. The documents of
 * migrate and evaluate are described in the installed documentation
 * (docs/migration.md, docs/evaluation.md).
 *
 * "restore_hint" is what a host adds after libbv's "snapshot configuration
 * does not match engine": its request is {"snapshot":"<snapshot text>",
 * "config":"<the engine's configuration text>"}, both texts as JSON
 * strings, and its data {"hint":"..."} names which of the roles, contexts,
 * actions and parameters differ and that bv-migrate carries the learning
 * across; the hint is "" when the configurations are the same or a text
 * cannot be read.
 */
BV_TOOLS_API char *bv_tools_call(const char *tool, const char *request);

/* Releases a string returned by bv_tools_call or given by the log
 * functions below; NULL is ignored. */
BV_TOOLS_API void bv_tools_free(char *text);

/*
 * Decision logs (docs/decision-log.md): one writer for every host. A log
 * formats each exchange of an engine (a request text and its response
 * text), leaves out the answers that never reached the engine, and buffers
 * whole lines under one flush rule: at most 256 lines or 100 milliseconds
 * (checked at each write) or 64 KiB wait, and everything waiting is written
 * after every successful commit, at bv_tools_log_flush and at
 * bv_tools_log_close. Each write to the file is one call of whole lines.
 *
 * Ownership:
 *   - A log returned by bv_tools_log_open or bv_tools_log_stream belongs to
 *     the caller, who releases it with bv_tools_log_close exactly once.
 *   - Every text argument is borrowed for the duration of the call.
 *   - The text of bv_tools_log_error belongs to the log and lasts until it
 *     is closed; the texts of bv_tools_log_take and of bv_tools_log_close's
 *     message belong to the caller, who releases them with bv_tools_free.
 *
 * Failures: a call that fails to write answers BV_TOOLS_LOG_FAILED, and
 * bv_tools_log_error then names the file and the system's reason; every
 * later call writes nothing and answers BV_TOOLS_LOG_BROKEN.
 *
 * Threads: one log is used by one thread at a time; different logs are
 * independent.
 */
typedef struct BvToolsLog BvToolsLog;

/* Options of a log, or-ed together. */
#define BV_TOOLS_LOG_RESPONSES 1u /* every line keeps the whole response */

/* The answers of the log calls. */
#define BV_TOOLS_LOG_OK 0
#define BV_TOOLS_LOG_FAILED 1
#define BV_TOOLS_LOG_BROKEN 2
#define BV_TOOLS_LOG_REFUSED 3 /* the call's arguments are refused; nothing is written */

/*
 * Opens the file at `path` for appending (creating it), and writes the
 * header of a run of an engine created from the configuration text `config`
 * at once; a file whose last byte is not a line feed gets one first. Every
 * line carries a "seq" that goes on from the file's last line. The log
 * holds an exclusive lock on the file (flock) until it is closed: a second
 * log opened on the same file, by any process, fails, and
 * bv_tools_log_error names the process that holds it.
 * Returns NULL only when an argument is NULL; whether opening or the header
 * failed, bv_tools_log_error tells.
 */
BV_TOOLS_API BvToolsLog *bv_tools_log_open(const char *path, const char *config, unsigned options);

/*
 * A log for a host that writes to a stream of its own: the same lines under
 * the same rule, handed over by bv_tools_log_take instead of written. The
 * header is due at once.
 */
BV_TOOLS_API BvToolsLog *bv_tools_log_stream(const char *config, unsigned options);

/* Logs one exchange: `request` as sent, `response` as libbv answered it. */
BV_TOOLS_API int bv_tools_log_write(BvToolsLog *log, const char *request, const char *response);

/*
 * Logs the migration of the run: for an engine that restores a snapshot
 * made by the migrate tool, `options` is the options object of the migrate
 * request ({"reseed":false}) and `report` the report it answered, both
 * JSON texts. Only before the first exchange; BV_TOOLS_LOG_REFUSED (nothing
 * written) after one, or for options the migrate tool refuses, or a report
 * that is not one JSON object.
 */
BV_TOOLS_API int bv_tools_log_migration(BvToolsLog *log, const char *options, const char *report);

/*
 * Rotation: writes every waiting line, closes the file (releasing its lock)
 * and goes on in the file at `path`, which begins with a header of the same
 * run; the seq goes on. BV_TOOLS_LOG_REFUSED for a stream's log.
 */
BV_TOOLS_API int bv_tools_log_rotate(BvToolsLog *log, const char *path);

/* Writes every waiting line. */
BV_TOOLS_API int bv_tools_log_flush(BvToolsLog *log);

/* Writes every waiting line, closes the file and releases the log (NULL is
 * ignored). When this call fails and `error` is not NULL, *error receives
 * the message, which the caller releases with bv_tools_free; else NULL. A
 * stream's log hands nothing over any more: take what is due first. */
BV_TOOLS_API int bv_tools_log_close(BvToolsLog *log, char **error);

/* The message of the log's failure, or NULL when none; `system_error`, when
 * not NULL, receives the errno of the failed call. */
BV_TOOLS_API const char *bv_tools_log_error(const BvToolsLog *log, int *system_error);

/* A stream's log: the whole lines due to be written, in order, with their
 * length in `length`; NULL (and 0) when none are due. */
BV_TOOLS_API char *bv_tools_log_take(BvToolsLog *log, size_t *length);

#ifdef __cplusplus
}
#endif

#endif /* BV_TOOLS_H */
