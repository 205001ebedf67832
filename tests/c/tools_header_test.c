/* Compiled as strict C99: the tools library's header must be plain C, and
 * its one call must answer through it, a refusal included. */
#include <stdio.h>
#include <string.h>

#include "bv_tools.h"

int main(void) {
  char *response = bv_tools_call("no-such-tool", "{}");
  int failed = response == NULL ||
               strcmp(response, "{\"error\":\"unknown tool `no-such-tool`, expected `migrate`, `evaluate` or "
                                "`restore_hint`\",\"ok\":false}") != 0;
  if (failed) fprintf(stderr, "c_tools_header_test: %s\n", response ? response : "(null)");
  bv_tools_free(response);
  /* A quote or a control character in the message stays readable JSON. */
  response = bv_tools_call("a\"b\nc", "{}");
  if (response == NULL ||
      strcmp(response, "{\"error\":\"unknown tool `a\\\"b\\nc`, expected `migrate`, `evaluate` or "
                       "`restore_hint`\",\"ok\":false}") != 0) {
    fprintf(stderr, "c_tools_header_test: %s\n", response ? response : "(null)");
    failed = 1;
  }
  bv_tools_free(response);
  if (bv_tools_call(NULL, "{}") != NULL || bv_tools_call("migrate", NULL) != NULL) {
    fprintf(stderr, "c_tools_header_test: a NULL argument must give NULL\n");
    failed = 1;
  }
  bv_tools_free(NULL);
  return failed;
}
