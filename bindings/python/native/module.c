/* bv._native: one engine handle of libbv, driven from Python at the cost of
 * one call. The library's functions (and the decision-log writer's of
 * libbv_tools) come in as addresses from the package, which has located and
 * loaded them, so this module links against nothing.
 *
 * A handle's calls are serialised by its own lock, under which no Python
 * code runs: a signal handler or a log's stream may call the engine again
 * at any point and is served. choose and feedback keep the interpreter's
 * lock for their short engine call; every other request releases it, since
 * a commit or a restore may take long. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <string.h>

#include "decision_log.h"
#include "requests.h"
#include "response_reader.h"
#include "text_buffer.h"

typedef char *(*RequestFunction)(void *engine, const char *request);
typedef void (*StringFreeFunction)(char *text);
typedef void (*EngineFreeFunction)(void *engine);

/* One engine with the library functions that serve it. The lock guards engine and log together, so
   a request and its log line form one step; a NULL engine means not attached yet or already
   closed. */
typedef struct {
  PyObject_HEAD
  void *engine;
  RequestFunction request;
  StringFreeFunction string_free;
  EngineFreeFunction engine_free;
  PyThread_type_lock lock;
  NativeLog log;
} Handle;

/* Set by configure(): the exception for a refused request, and the general
 * reader for a response that the compact reader leaves alone. */
static PyObject *engine_error;
static PyObject *general_reader;

/* The two usual answers to feedback, byte for byte, so that read_acceptance can recognise them
   without parsing. */
static const char accepted_response[] = "{\"data\":{\"accepted\":true},\"ok\":true}";
static const char not_accepted_response[] = "{\"data\":{\"accepted\":false},\"ok\":true}";

/* The first attempt does not wait, which keeps the uncontended case cheap. A real wait has to give
   up the interpreter's lock: the holder may be inside exchange, needing the interpreter back
   before it can release this lock, and the two threads would block each other for good. */
static void lock_handle(Handle *self) {
  if (PyThread_acquire_lock(self->lock, NOWAIT_LOCK)) return;
  Py_BEGIN_ALLOW_THREADS
  PyThread_acquire_lock(self->lock, WAIT_LOCK);
  Py_END_ALLOW_THREADS
}

/* These two give the handle's lock the void pointer signature that native_log_settle expects, so
   the log code needs no knowledge of Handle. */
static void lock_owner(void *self) { lock_handle((Handle *)self); }
static void unlock_owner(void *self) { PyThread_release_lock(((Handle *)self)->lock); }

/* Returns NULL in both cases, with the exception set, so that a caller can return its result
   directly. */
static PyObject *raise_engine_error(PyObject *message) {
  if (engine_error == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "bv._native is not configured");
    return NULL;
  }
  PyErr_SetObject(engine_error, message);
  return NULL;
}

/* The "data" of a success envelope, or EngineError with the "error" of an
 * error envelope. */
static PyObject *open_envelope(const char *text) {
  size_t length = strlen(text);
  PyObject *envelope = response_reader_read(text, length);
  if (envelope == NULL) {
    /* The compact reader returns NULL both with and without an exception set. Only running out of
       memory is final; anything else is cleared, and the same text goes to the general reader,
       whose own error then stands. */
    if (PyErr_Occurred() && PyErr_ExceptionMatches(PyExc_MemoryError)) return NULL;
    PyErr_Clear();
    envelope = general_reader == NULL ? NULL : PyObject_CallFunction(general_reader, "s#", text, (Py_ssize_t)length);
    if (envelope == NULL) return NULL;
  }
  PyObject *result = NULL;
  /* These lookups return borrowed references that live only as long as the envelope. That is why
     data gets its own reference before the envelope is released at the end. */
  PyObject *ok = PyDict_Check(envelope) ? PyDict_GetItemString(envelope, "ok") : NULL;
  PyObject *data = PyDict_Check(envelope) ? PyDict_GetItemString(envelope, "data") : NULL;
  PyObject *error = PyDict_Check(envelope) ? PyDict_GetItemString(envelope, "error") : NULL;
  /* The test is for the True object itself, so an envelope with "ok":1 counts as no envelope. */
  if (ok == Py_True && data != NULL) {
    Py_INCREF(data);
    result = data;
  } else if (ok == Py_False && error != NULL && PyUnicode_Check(error)) {
    raise_engine_error(error);
  } else {
    PyErr_Format(PyExc_RuntimeError, "the library answered with no envelope: %.200s", text);
  }
  Py_DECREF(envelope);
  return result;
}

/* Runs one request and returns its data. `read` turns the response into
 * the result. The log's line is written under the lock; a stream's lines,
 * and any failure of the log, are dealt with after it. */
static PyObject *exchange(Handle *self, const char *text, int keep_interpreter,
                          PyObject *(*read)(const char *response)) {
  lock_handle(self);
  /* The check belongs under the lock, because _close_engine sets engine to NULL under the same
     lock. Once past it, the engine cannot be freed by a close until this request has released the
     lock. */
  if (self->engine == NULL) {
    PyThread_release_lock(self->lock);
    PyErr_SetString(PyExc_ValueError, "operation on a closed engine");
    return NULL;
  }
  char *response;
  if (keep_interpreter) {
    response = self->request(self->engine, text);
    /* Logging before the lock is released keeps the log's lines in the order in which the engine
       answered. */
    if (response != NULL) native_log_write(&self->log, text, response);
  } else {
    Py_BEGIN_ALLOW_THREADS
    response = self->request(self->engine, text);
    if (response != NULL) native_log_write(&self->log, text, response);
    Py_END_ALLOW_THREADS
  }
  /* Read while the lock is still held. Without a stream or a failure there is nothing to settle,
     and the request saves a second round of locking. */
  const int settle = self->log.stream != NULL || self->log.failure != NULL;
  PyThread_release_lock(self->lock);
  if (response == NULL) {
    PyErr_SetString(PyExc_RuntimeError, "the library returned no response");
    return NULL;
  }
  PyObject *result = NULL;
  /* A log failure takes the place of the result: the engine has already carried out the request,
     but the caller gets LogError and the response is never read. */
  if (!settle || native_log_settle(&self->log, lock_owner, unlock_owner, self, 1) == 0) result = read(response);
  /* The response is released with no exception pending. */
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  self->string_free(response);
  PyErr_Restore(type, value, traceback);
  return result;
}

/* Compares the whole text with the two usual answers first and parses only when neither matches,
   which covers error envelopes. In a parsed answer a missing "accepted", or a value other than
   true, gives False. */
static PyObject *read_acceptance(const char *response) {
  if (strcmp(response, accepted_response) == 0) Py_RETURN_TRUE;
  if (strcmp(response, not_accepted_response) == 0) Py_RETURN_FALSE;
  PyObject *data = open_envelope(response);
  if (data == NULL) return NULL;
  PyObject *accepted = PyDict_Check(data) ? PyDict_GetItemString(data, "accepted") : NULL;
  PyObject *result = PyBool_FromLong(accepted == Py_True);
  Py_DECREF(data);
  return result;
}

static PyObject *handle_choose(Handle *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const char *const names[] = {"role", "context", "allowed", "baseline"};
  PyObject *values[4];
  /* Three of the four arguments are required; baseline stays NULL when it is not given, and
     write_choose then leaves it out of the request. */
  if (parse_arguments("choose", args, nargs, kwnames, names, 4, 3, values) < 0) return NULL;
  TextBuffer text;
  text_buffer_init(&text);
  PyObject *result = NULL;
  /* exchange runs only on a complete, finished text. When an argument is refused, the exception is
     already set, result stays NULL and the engine is not called. */
  if (write_choose(&text, values[0], values[1], values[2], values[3]) == 0 && text_buffer_finish(&text) == 0)
    result = exchange(self, text.data, 1, open_envelope);
  text_buffer_release(&text);
  return result;
}

static PyObject *handle_feedback(Handle *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const char *const names[] = {"decision_id", "reward", "observed"};
  PyObject *values[3];
  /* Two arguments are required; a missing observed arrives as NULL, which write_feedback sends as
     true. */
  if (parse_arguments("feedback", args, nargs, kwnames, names, 3, 2, values) < 0) return NULL;
  TextBuffer text;
  text_buffer_init(&text);
  PyObject *result = NULL;
  if (write_feedback(&text, values[0], values[1], values[2]) == 0 && text_buffer_finish(&text) == 0)
    result = exchange(self, text.data, 1, read_acceptance);
  text_buffer_release(&text);
  return result;
}

static PyObject *handle_request(Handle *self, PyObject *request) {
  if (!PyBytes_Check(request)) {
    PyErr_Format(PyExc_TypeError, "the request text must be bytes, not %.100s", Py_TYPE(request)->tp_name);
    return NULL;
  }
  const char *text = PyBytes_AS_STRING(request);
  size_t length = (size_t)PyBytes_GET_SIZE(request);
  /* The library receives a C string with no length, so a NUL would cut the request short: of 5
     bytes with a NUL in third place it would see 2. */
  if (memchr(text, '\0', length) != NULL) {
    PyErr_SetString(PyExc_ValueError, "request contains a NUL byte");
    return NULL;
  }
  /* The text stays alive: the bytes object is the caller's argument. */
  return exchange(self, text, 0, open_envelope);
}

static PyObject *handle_attach(Handle *self, PyObject *args) {
  unsigned long long engine, request, string_free, engine_free;
  if (!PyArg_ParseTuple(args, "KKKK:_attach", &engine, &request, &string_free, &engine_free)) return NULL;
  /* A handle takes one engine in its life as long as that engine is open: attaching again would
     lose the first without freeing it. All addresses are checked before any field is set, so a
     refused call leaves the handle as it was. */
  if (self->engine != NULL || engine == 0 || request == 0 || string_free == 0 || engine_free == 0) {
    PyErr_SetString(PyExc_ValueError, "_attach needs a fresh handle and four addresses");
    return NULL;
  }
  self->engine = (void *)(uintptr_t)engine;
  self->request = (RequestFunction)(uintptr_t)request;
  self->string_free = (StringFreeFunction)(uintptr_t)string_free;
  self->engine_free = (EngineFreeFunction)(uintptr_t)engine_free;
  Py_RETURN_NONE;
}

static PyObject *handle_attach_log(Handle *self, PyObject *args) {
  unsigned long long log, functions[6];
  PyObject *stream;
  if (!PyArg_ParseTuple(args, "KOKKKKKK:_attach_log", &log, &stream, &functions[0], &functions[1], &functions[2],
                        &functions[3], &functions[4], &functions[5]))
    return NULL;
  /* A missing function address zeroes the log as well, so that the single test below refuses both
     cases. */
  for (int i = 0; i < 6; ++i)
    if (functions[i] == 0) log = 0;
  /* A log that failed before also blocks a new one, since its stored message would stop the new
     log from writing. */
  if (self->engine == NULL || self->log.log != NULL || self->log.failure != NULL || log == 0) {
    PyErr_SetString(PyExc_ValueError, "_attach_log needs an open engine without a log, a log and six addresses");
    return NULL;
  }
  lock_handle(self);
  self->log.write = (LogWriteFunction)(uintptr_t)functions[0];
  self->log.flush = (LogFlushFunction)(uintptr_t)functions[1];
  self->log.close = (LogCloseFunction)(uintptr_t)functions[2];
  self->log.error = (LogErrorFunction)(uintptr_t)functions[3];
  self->log.take = (LogTakeFunction)(uintptr_t)functions[4];
  self->log.free = (ToolsFreeFunction)(uintptr_t)functions[5];
  self->log.log = (void *)(uintptr_t)log;
  /* With None the stream stays NULL and the lines stay with the writer's own file. */
  if (stream != Py_None) {
    Py_INCREF(stream);
    self->log.stream = stream;
  }
  /* Queues the header under the lock; the settle call below writes it out once the lock is free. */
  native_log_start(&self->log);
  PyThread_release_lock(self->lock);
  /* A stream gets its header now. */
  if (native_log_settle(&self->log, lock_owner, unlock_owner, self, 1) < 0) return NULL;
  Py_RETURN_NONE;
}

/* Frees the engine and closes its log; a failure of the log not yet raised
 * is raised now. */
static PyObject *handle_close_engine(Handle *self, PyObject *unused) {
  (void)unused;
  lock_handle(self);
  /* Taking the engine out of the handle under the lock makes closing repeatable: a second call
     finds NULL here, and native_log_close returns at once because its writer is gone as well. */
  void *engine = self->engine;
  self->engine = NULL;
  native_log_close(&self->log);
  const int settle = self->log.stream != NULL || self->log.failure != NULL;
  PyThread_release_lock(self->lock);
  /* Freeing needs no lock. Requests hold the lock for the whole engine call, so none can still be
     inside this engine, and later ones find NULL. */
  if (engine != NULL) self->engine_free(engine);
  /* Runs after the engine is freed, so an error from the log does not keep the engine alive. */
  if (settle && native_log_settle(&self->log, lock_owner, unlock_owner, self, 0) < 0) return NULL;
  Py_RETURN_NONE;
}

static PyObject *handle_closed(Handle *self, void *unused) {
  (void)unused;
  /* Also true for a new handle that has not been attached yet, since both states have a NULL
     engine. */
  return PyBool_FromLong(self->engine == NULL);
}

static PyObject *handle_new(PyTypeObject *type, PyObject *args, PyObject *keywords) {
  (void)args;
  (void)keywords;
  /* tp_alloc fills the struct with zeros. The NULL engine, log and stream that the other methods
     test for come from here. */
  Handle *self = (Handle *)type->tp_alloc(type, 0);
  if (self == NULL) return NULL;
  self->lock = PyThread_allocate_lock();
  if (self->lock == NULL) {
    /* The release runs handle_dealloc on a half-made handle, which is why that function tests both
       the engine and the lock for NULL. */
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return (PyObject *)self;
}

static int handle_traverse(Handle *self, visitproc visit, void *arg) {
  /* The stream is the one Python object the struct owns, and it may refer back to the engine.
     Without this visit the collector could not find such a cycle. */
  Py_VISIT(self->log.stream);
  return 0;
}

/* A stream in a reference cycle with its engine: the log ends here, what
 * it still held unwritten. */
static int handle_clear(Handle *self) {
  /* The writer is closed first, as native_log_clear requires. Both calls may be repeated, which
     matters because the collector can run this before handle_dealloc does. */
  native_log_close(&self->log);
  native_log_clear(&self->log);
  return 0;
}

static void handle_dealloc(Handle *self) {
  /* Untracking comes first, so that a collection started during the teardown does not visit a
     handle whose fields are already going away. */
  PyObject_GC_UnTrack(self);
  /* No lock is taken: a running call holds a reference to the handle, so none is left when this
     runs. */
  if (self->engine != NULL) self->engine_free(self->engine);
  handle_clear(self);
  if (self->lock != NULL) PyThread_free_lock(self->lock);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

/* The casts through a function type without arguments let the fast-call signatures fit
   PyCFunction; the flags beside them tell the interpreter which signature to use. */
static PyMethodDef handle_methods[] = {
    {"choose", (PyCFunction)(void (*)(void))handle_choose, METH_FASTCALL | METH_KEYWORDS,
     "choose(role, context, allowed, baseline=False) -> dict"},
    {"feedback", (PyCFunction)(void (*)(void))handle_feedback, METH_FASTCALL | METH_KEYWORDS,
     "feedback(decision_id, reward, observed=True) -> bool"},
    {"_request", (PyCFunction)handle_request, METH_O, "Runs one request text (bytes); returns its data."},
    {"_attach", (PyCFunction)handle_attach, METH_VARARGS, "Takes over an engine and the library's functions."},
    {"_attach_log", (PyCFunction)handle_attach_log, METH_VARARGS, "Takes over a decision log of libbv_tools."},
    {"_close_engine", (PyCFunction)handle_close_engine, METH_NOARGS, "Frees the engine and closes its log, once."},
    {NULL, NULL, 0, NULL},
};

static PyGetSetDef handle_properties[] = {
    {"closed", (getter)handle_closed, NULL, "True once the engine has been closed.", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

/* The garbage collection flag obliges the type to provide the traverse function below, and
   tp_clear breaks the cycles it finds. Subclasses are allowed, so handle_new allocates through the
   type it is given. */
static PyTypeObject handle_type = {
    PyVarObject_HEAD_INIT(NULL, 0)
    .tp_name = "bv._native.Handle",
    .tp_basicsize = sizeof(Handle),
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
    .tp_doc = "One engine of libbv: the fast request path under bv.Engine.",
    .tp_new = handle_new,
    .tp_dealloc = (destructor)handle_dealloc,
    .tp_traverse = (traverseproc)handle_traverse,
    .tp_clear = (inquiry)handle_clear,
    .tp_methods = handle_methods,
    .tp_getset = handle_properties,
};

static PyObject *configure(PyObject *module, PyObject *args) {
  (void)module;
  PyObject *error_type, *reader, *log_error_type;
  if (!PyArg_ParseTuple(args, "OOO:configure", &error_type, &reader, &log_error_type)) return NULL;
  /* The new references are taken before the old ones are dropped, so calling configure again with
     the same objects cannot free them in between. */
  Py_INCREF(error_type);
  Py_INCREF(reader);
  Py_INCREF(log_error_type);
  Py_XSETREF(engine_error, error_type);
  Py_XSETREF(general_reader, reader);
  Py_XSETREF(native_log_error_type, log_error_type);
  Py_RETURN_NONE;
}

static PyMethodDef module_methods[] = {
    {"configure", configure, METH_VARARGS, "configure(EngineError, json.loads, LogError)"},
    {NULL, NULL, 0, NULL},
};

/* The size of -1 says that the module keeps its state in C globals, here the configured objects
   and the known keys, and so has no separate state per interpreter. */
static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "_native", "The fast request path of the bv binding.", -1, module_methods,
    NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit__native(void) {
  /* The reader's keys have to exist before any response is parsed, because read_string hands them
     out without testing for NULL. */
  if (response_reader_init() < 0) return NULL;
  PyObject *module = PyModule_Create(&module_definition);
  if (module == NULL) return NULL;
  if (PyType_Ready(&handle_type) < 0) {
    Py_DECREF(module);
    return NULL;
  }
  /* PyModule_AddObject takes over this reference only when it succeeds; on failure it has to be
     dropped here together with the module. */
  Py_INCREF(&handle_type);
  if (PyModule_AddObject(module, "Handle", (PyObject *)&handle_type) < 0) {
    Py_DECREF(&handle_type);
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
