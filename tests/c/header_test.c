/* Compiled as strict C99: the public header must be plain C, and the shipped
 * library must answer through it. */
#include <stdio.h>
#include <string.h>

#include "bv.h"

/* Returns 1 so that a failed check can leave main with the message printed and a nonzero exit
   status in one statement. */
static int fail(const char *what) {
  fprintf(stderr, "c_header_test: %s\n", what);
  return 1;
}

int main(void) {
  const char *config =
      "{\"seed\":0,\"roles\":[{\"id\":\"r\",\"actions\":[\"a\",\"b\"]}],\"contexts\":[\"c\"],"
      "\"learning_rate\":0.5,\"exploration\":0,\"temperature\":1,\"decay\":0,\"max_update\":1}";
  BvEngine *engine = bv_engine_new(config);
  char *response;
  if (engine == NULL) return fail("bv_engine_new failed");
  if (bv_last_error() != NULL) return fail("last error set after success");

  /* The mask names b first, yet the expected probabilities list a first. Both shares are 0.5, so
     the answer b also pins the draw for seed 0. */
  response = bv_engine_request(engine, "{\"op\":\"choose\",\"role\":\"r\",\"context\":\"c\",\"allowed\":[\"b\",\"a\"]}");
  if (strcmp(response,
             "{\"data\":{\"action\":\"b\",\"baseline\":false,\"decision_id\":1,\"probabilities\":"
             "[{\"action\":\"a\",\"probability\":0.5},{\"action\":\"b\",\"probability\":0.5}]},\"ok\":true}") != 0)
    return fail(response);
  bv_string_free(response);

  /* A refused call still returns a text to release, and leaves the same message in bv_last_error. */
  response = bv_engine_request(NULL, NULL);
  if (strcmp(response, "{\"error\":\"engine handle is null\",\"ok\":false}") != 0) return fail(response);
  if (bv_last_error() == NULL || strcmp(bv_last_error(), "engine handle is null") != 0)
    return fail("last error after null handle");
  bv_string_free(response);

  bv_engine_free(engine);
  /* Both release functions must accept NULL and do nothing. */
  bv_engine_free(NULL);
  bv_string_free(NULL);
  if (bv_engine_new(NULL) != NULL) return fail("null config accepted");
  /* The message replaces the one left by the null handle above. */
  if (strcmp(bv_last_error(), "JSON pointer is null") != 0) return fail("null config message");
  puts("c_header_test: ok");
  return 0;
}
