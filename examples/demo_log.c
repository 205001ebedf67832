/* Passes requests and answers to a log writer whose functions are looked up at run time.
   demo_log_open must come first, since it fills the tools table that recording and closing call
   through; with a NULL log both return without touching the table. The macro has to precede the
   system headers to affect them. */
#define _POSIX_C_SOURCE 200809L /* dlopen */
#include "demo_log.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The functions of libbv_tools that the demo calls. */
static struct {
  /* These signatures must match the library's own, because a lookup by name checks no types. */
  BvToolsLog *(*open)(const char *path, const char *config, unsigned options);
  int (*write)(BvToolsLog *log, const char *request, const char *response);
  int (*close)(BvToolsLog *log, char **error);
  const char *(*error)(const BvToolsLog *log, int *system_error);
  void (*free)(char *text);
} tools;

static void give_up(const char *what, const char *why) {
  fprintf(stderr, "learning_demo: %s: %s\n", what, why != NULL ? why : "unknown error");
  exit(EXIT_FAILURE);
}

/* The writer's message names the file and the cause. */
static void failed(const char *message) {
  fprintf(stderr, "learning_demo: %s\n", message != NULL ? message : "the log failed");
  exit(EXIT_FAILURE);
}

/* ISO C has no cast from an object pointer to a function pointer: the
 * address is copied instead, as POSIX allows. */
static void resolve(void *library, const char *name, void *function, size_t size) {
  void *address = dlsym(library, name);
  if (address == NULL) give_up("libbv_tools.so.1 is not a usable bv tools library", dlerror());
  /* Copies the pointer value held in address, not the bytes it points to. */
  memcpy(function, &address, size);
}

static void load_tools(void) {
  /* RTLD_NOW makes a library with unresolved functions fail here, not at a later call. */
  void *library = dlopen("libbv_tools.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) give_up("--log needs the tools library: cannot load libbv_tools.so.1", dlerror());
  resolve(library, "bv_tools_log_open", &tools.open, sizeof tools.open);
  resolve(library, "bv_tools_log_write", &tools.write, sizeof tools.write);
  resolve(library, "bv_tools_log_close", &tools.close, sizeof tools.close);
  resolve(library, "bv_tools_log_error", &tools.error, sizeof tools.error);
  resolve(library, "bv_tools_free", &tools.free, sizeof tools.free);
}

void demo_log_open(struct demo_log *log, const char *path, const char *config, int responses) {
  load_tools();
  log->log = tools.open(path, config, responses ? BV_TOOLS_LOG_RESPONSES : 0u);
  /* Without a log object there is nothing to ask for a message; an object that was returned may
     still carry an error, which the next line checks. */
  if (log->log == NULL) give_up(path, "cannot open the log");
  if (tools.error(log->log, NULL) != NULL) failed(tools.error(log->log, NULL));
}

void demo_log_record(struct demo_log *log, const char *request, const char *response) {
  if (log->log != NULL && tools.write(log->log, request, response) == BV_TOOLS_LOG_FAILED) {
    failed(tools.error(log->log, NULL));
  }
}

void demo_log_close(struct demo_log *log) {
  char *error = NULL;
  if (log->log == NULL) return;
  /* The message comes back through error, as the log itself has just been closed. */
  if (tools.close(log->log, &error) == BV_TOOLS_LOG_FAILED) failed(error);
  /* Makes a later record or close do nothing. */
  log->log = NULL;
}
