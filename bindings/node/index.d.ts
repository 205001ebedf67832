// Type declarations of the Node.js binding of bv.

/** A role in object form. */
export interface RoleObject {
  id: string;
  actions: string[];
}

/** A role in array form: `["keeper", ["left", "centre", "right"]]`. */
export type RoleArray = [id: string, actions: string[]];

export type Role = RoleObject | RoleArray;

/** The configuration. Every key is required. */
export interface ConfigObject {
  /** An integer from 0 to 2^53 − 1. */
  seed: number;
  roles: Role[];
  contexts: string[];
  /** In (0, 1]. */
  learning_rate: number;
  /** In [0, 1]. */
  exploration: number;
  /** In [0.01, 10]. */
  temperature: number;
  /** In [0, 1]. */
  decay: number;
  /** In (0, 2]. */
  max_update: number;
}

/** The configuration as an array of its eight values, in the order of ConfigObject. */
export type ConfigArray = [
  seed: number,
  roles: Role[],
  contexts: string[],
  learning_rate: number,
  exploration: number,
  temperature: number,
  decay: number,
  max_update: number,
];

export type Config = ConfigObject | ConfigArray;

/** The configuration as the library writes it inside a snapshot. */
export interface WrittenConfig {
  contexts: string[];
  decay: number;
  exploration: number;
  learning_rate: number;
  max_update: number;
  roles: RoleObject[];
  seed: number;
  temperature: number;
}

// Requests, as `request()` takes them. Each may also be written as an array:
// the operation name, then the values in the order shown.

export interface ChooseRequest {
  op: 'choose';
  role: string;
  context: string;
  allowed: string[];
  baseline?: boolean;
}

export interface FeedbackRequest {
  op: 'feedback';
  decision_id: number;
  /** In [−1, 1]. */
  reward: number;
  observed: boolean;
}

export interface CommitRequest {
  op: 'commit';
}

export interface InspectRequest {
  op: 'inspect';
}

export interface SnapshotRequest {
  op: 'snapshot';
}

export interface RestoreRequest {
  op: 'restore';
  snapshot: Snapshot;
}

export interface AgeRequest {
  op: 'age';
  /** From 1 to 100. */
  steps: number;
}

export type Request =
  | ChooseRequest
  | FeedbackRequest
  | CommitRequest
  | InspectRequest
  | SnapshotRequest
  | RestoreRequest
  | AgeRequest;

// Responses.

export interface ActionProbability {
  action: string;
  probability: number;
}

/** The data of a choose response. */
export interface Decision {
  action: string;
  baseline: boolean;
  /** Up to 2^53 − 2, exact as a number. */
  decision_id: number;
  /** One per allowed action, in the role's action order. */
  probabilities: ActionProbability[];
}

/** The data of a feedback response. */
export interface FeedbackResult {
  /** False when the outcome was not observed or the decision was a baseline one. */
  accepted: boolean;
}

export interface InspectedCell {
  action: string;
  context: string;
  probability: number;
  role: string;
  samples: number;
  /** In [−1, 1]. */
  score: number;
}

/** The data of the inspect, commit, age and restore responses. */
export interface Inspection {
  cells: InspectedCell[];
  encounter: number;
  pending: number;
  queued: number;
  version: number;
}

export interface SnapshotCell {
  action: string;
  context: string;
  role: string;
  samples: number;
  score: number;
}

/** The data of a snapshot response: the whole learned state. */
export interface Snapshot {
  cells: SnapshotCell[];
  config: WrittenConfig;
  encounter: number;
  next_decision_id: number;
  /** The random generator's state, 16 hexadecimal digits. */
  rng_state: string;
  version: number;
}

export interface SuccessResponse<Data> {
  data: Data;
  ok: true;
}

export interface ErrorResponse {
  error: string;
  ok: false;
}

/** What `request()` returns, once parsed. */
export type Response<Data = unknown> = SuccessResponse<Data> | ErrorResponse;

/** The kinds of the library's messages (bindings/error_kinds.json). */
export type ErrorKind =
  | 'null_argument'
  | 'invalid_text'
  | 'engine_unusable'
  | 'engine_panicked'
  | 'request_too_large'
  | 'invalid_request'
  | 'invalid_config'
  | 'unknown_role_or_context'
  | 'invalid_allowed'
  | 'pending_limit_reached'
  | 'encounter_decision_limit_reached'
  | 'encounter_counter_exhausted'
  | 'decision_counter_exhausted'
  | 'invalid_reward'
  | 'decision_not_pending'
  | 'not_at_boundary'
  | 'invalid_steps'
  | 'unsupported_snapshot_version'
  | 'snapshot_config_mismatch'
  | 'invalid_snapshot';

/**
 * The library refused a configuration or a request. `message` begins with
 * the library's own text; a hint may follow it, also given as `hint`.
 */
export class EngineError extends Error {
  constructor(message: string, options?: { hint?: string | null });
  name: 'EngineError';
  /** The kind of the library's message; null for a message outside the table (a tool's own). */
  kind: ErrorKind | null;
  /** What differs in a snapshot of another configuration, and that bv-migrate carries the learning across. */
  hint: string | null;
}

export interface ChooseOptions {
  /** A uniform decision that is never learned from. */
  baseline?: boolean;
}

export interface EngineOptions {
  /**
   * A decision log (docs/decision-log.md) to append to, written by
   * libbv_tools: the header at creation, then each request that reached the
   * engine with what it answered, written at least every 64 lines or 100 ms,
   * at every successful commit and at close. A failed write throws an Error
   * whose code names the system's error (ENOSPC, EFBIG, ...).
   */
  log?: string | URL;
  /** Keep every response whole in the log (needs `log`). */
  logCells?: boolean;
  /**
   * The migration whose snapshot this engine is about to restore (needs
   * `log`): the options given to `migrate()` and the report it returned. Its
   * line follows the header, so that `evaluate` migrates its candidates the
   * same way. Options the tool refuses, or a report that is not an object,
   * throw RangeError or TypeError before the log file is opened.
   */
  logMigration?: LogMigration;
}

/** A migration as a decision log records it: what `migrate()` was given and what it answered. */
export interface LogMigration {
  options: MigrateOptions;
  report: Record<string, unknown>;
}

/**
 * One engine. A refused configuration or request throws EngineError; any call
 * on a closed engine throws TypeError. Arguments that cannot be written as the
 * request the library expects throw TypeError or RangeError naming them.
 */
export class Engine {
  /** @param config the configuration as an object or array, or as JSON text */
  constructor(config: Config | string, options?: EngineOptions);
  /** Sends one request document and returns the response text unchanged, also for a refusal. */
  request(document: Request | unknown[] | string): string;
  choose(role: string, context: string, allowed: string[], options?: ChooseOptions): Decision;
  /**
   * @param decisionId an integer from 0 to 2^53 − 1, as a number or a bigint
   * @param reward a finite number (the library takes [−1, 1])
   */
  feedback(decisionId: number | bigint, reward: number, observed?: boolean): FeedbackResult;
  commit(): Inspection;
  /** @param steps an integer (the library takes 1 to 100) */
  age(steps: number): Inspection;
  inspect(): Inspection;
  snapshot(): Snapshot;
  /** @param snapshot a snapshot as an object or as JSON text */
  restore(snapshot: Snapshot | string): Inspection;
  /** Frees the engine and writes and closes its log; a second call does nothing. */
  close(): void;
}

/**
 * The service refused a request on its own (an unknown engine, a missing or
 * insufficient token, a body too large, a full database, ...).
 */
export class ServiceError extends Error {
  constructor(status: number, message: string);
  name: 'ServiceError';
  /** The HTTP status: 400, 401, 403, 404, 409, 413, 415, 503, ... */
  status: number;
}

export interface ClientOptions {
  /** A bearer token, when the service has a token file. */
  token?: string;
  /** Milliseconds an answer may take before the attempt counts as dropped (30000). */
  timeout?: number;
  /** How many times a dropped connection, or a 503 with Retry-After, is sent again (3). */
  retries?: number;
}

/**
 * One engine of a bv-serve service, with the methods of Engine returning
 * Promises. A refusal of the library rejects with EngineError (its `kind` as
 * the Engine's), the service's own errors with ServiceError, a connection
 * that failed after the retries with the network's Error, arguments the
 * Engine would refuse with its TypeError or RangeError. Every POST carries
 * an Idempotency-Key, the same on each retry.
 */
export class Client {
  /**
   * @param url the service's address, such as `http://127.0.0.1:8080`
   * @param engine the engine's name in the service file
   */
  constructor(url: string, engine: string, options?: ClientOptions);
  /** Sends one request document; resolves with the library's response text, also for a refusal. */
  request(document: Request | unknown[] | string): Promise<string>;
  choose(role: string, context: string, allowed: string[], options?: ChooseOptions): Promise<Decision>;
  feedback(decisionId: number | bigint, reward: number, observed?: boolean): Promise<FeedbackResult>;
  commit(): Promise<Inspection>;
  age(steps: number): Promise<Inspection>;
  inspect(): Promise<Inspection>;
  snapshot(): Promise<Snapshot>;
  /** Needs an admin token where the service has tokens. */
  restore(snapshot: Snapshot | string): Promise<Inspection>;
  /** Up to 1,000 choose and feedback requests in one round trip: their envelopes, in order. */
  batch(requests: Array<Request | unknown[] | string>): Promise<Response[]>;
  /** Closes the kept connections; later calls open new ones. */
  close(): void;
}

/**
 * Names that go on under a new name, so that their cells keep their learning.
 * Every name on the left is the old snapshot's, an action's role too.
 */
export interface MigrateRenames {
  roles?: Record<string, string>;
  contexts?: Record<string, string>;
  /** By the role's old name: its actions' old names to their new ones. */
  actions?: Record<string, Record<string, string>>;
}

export interface MigrateOptions {
  /** Start the generator from the new configuration's seed. */
  reseed?: boolean;
  /** Read the snapshot from this file instead (then `snapshot` is undefined or null). */
  snapshotPath?: string | URL;
  /** Read the configuration from this file instead (then `config` is undefined or null). */
  configPath?: string | URL;
  renames?: MigrateRenames;
  /**
   * Where added cells start: a score in [-1, 1], or 'mean', the mean score of
   * the carried actions of the same role and context; each cell that starts
   * at a score other than 0 carries one pseudo-sample (docs/migration.md).
   */
  initialScore?: number | 'mean';
}

export interface Migration {
  /** The new snapshot, as its exact text. */
  snapshot: string;
  /** What was kept, renamed, added and dropped (docs/migration.md). */
  report: Record<string, unknown>;
}

/**
 * Carries what the snapshot learned over to an engine of the configuration.
 * Each is given as text (passed as it is) or an object (written with
 * JSON.stringify), or read from the file that options.snapshotPath or
 * options.configPath names: exactly one of each pair. A refusal of the tool
 * throws EngineError with its message; a file that cannot be read, Node's own
 * error.
 */
export function migrate(
  snapshot: Snapshot | string | undefined | null,
  config: Config | string | undefined | null,
  options?: MigrateOptions,
): Migration;

/** The learning parameters that a candidate or a grid may change. */
export type Parameter = 'learning_rate' | 'exploration' | 'temperature' | 'decay' | 'max_update';

/** One configuration to evaluate. */
export type Candidate = { set: Partial<Record<Parameter, number>> } | { config: Config };

export interface EvaluateOptions {
  candidates?: Candidate[];
  /** Values per parameter; their Cartesian product over the log's configuration. */
  grid?: Partial<Record<Parameter, number[]>>;
  /** Replays per candidate; absent: 8. */
  seeds?: number;
  /** Threads; 0 or absent: every core. */
  jobs?: number;
  /** Fresh candidates even where the log begins from a restored snapshot. */
  cold?: boolean;
}

/**
 * Replays the decision log at `log` (or the files of one rotated log, in
 * order) against the candidates (the log's own configuration when there are
 * none) and resolves to the report (docs/evaluation.md). The replays run off
 * the event loop. Bad arguments reject with TypeError or RangeError, a
 * refusal of the tool with EngineError.
 */
export function evaluate(log: string | URL | Array<string | URL>, options?: EvaluateOptions): Promise<Record<string, unknown>>;

/** evaluate on the calling thread: blocks until the report is done. */
export function evaluateSync(log: string | URL | Array<string | URL>, options?: EvaluateOptions): Record<string, unknown>;
