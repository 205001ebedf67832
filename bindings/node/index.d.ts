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

/** The library refused a configuration or a request; `message` is its own text. */
export class EngineError extends Error {
  constructor(message: string);
  name: 'EngineError';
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

export interface MigrateOptions {
  /** Start the generator from the new configuration's seed. */
  reseed?: boolean;
}

export interface Migration {
  /** The new snapshot, as its exact text. */
  snapshot: string;
  /** What was kept, added and dropped (docs/migration.md). */
  report: Record<string, unknown>;
}

/**
 * Carries what `snapshot` learned over to an engine of `config`. Text is
 * passed as it is; an object is written with JSON.stringify. A refusal of the
 * tool throws EngineError with its message.
 */
export function migrate(
  snapshot: Snapshot | string,
  config: Config | string,
  options?: MigrateOptions,
): Migration;

/** One configuration to evaluate. */
export type Candidate =
  | { set: Partial<Record<'learning_rate' | 'exploration' | 'temperature' | 'decay' | 'max_update' | 'seed', number>> }
  | { config: Config };

export interface EvaluateOptions {
  candidates?: Candidate[];
  /** Values per parameter; their Cartesian product over the log's configuration. */
  grid?: Record<string, number[]>;
  /** Replays per candidate. */
  seeds?: number;
  /** Threads; 0 or absent: every core. */
  jobs?: number;
  /** Fresh candidates even where the log begins from a restored snapshot. */
  cold?: boolean;
}

/**
 * Replays the decision log at `log` (or the files of one rotated log, in
 * order) against the candidates (the log's own configuration when there are
 * none) and returns the report (docs/evaluation.md). Blocks until done. A
 * refusal throws EngineError.
 */
export function evaluate(log: string | URL | Array<string | URL>, options?: EvaluateOptions): Record<string, unknown>;
