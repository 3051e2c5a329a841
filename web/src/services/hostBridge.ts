// The page's only way to the native host. Everything else in the page calls these
// functions; nothing else reads window.__TILLORA_HOST__.
// The names, arguments and answers are those of the contract (hostCommands.ts).
import type { TilloraHost, TilloraHostEvent } from './hostGlobal'
import type {
  HostCommandAnswer,
  HostCommandArgs,
  HostCommandName,
  HostEvents,
  HostServiceAnswer,
  HostServiceArgs,
  HostServiceName,
  UpdateOffer,
} from './hostCommands'

export type { TilloraHostEvent } from './hostGlobal'
export type { UpdateOffer } from './hostCommands'

/** Text every operation rejects with when the page runs outside the till window. */
export const HOST_UNAVAILABLE =
  'The Tillora host is not available: this page is not running inside the till window'

/** Folder of the application-data folder that relative paths are resolved against. */
const APP_DATA_BASE = 'appData' as const

type UpdateCheckResult =
  | { shouldUpdate: true; manifest: UpdateOffer }
  | { shouldUpdate: false; manifest?: UpdateOffer }

interface ProgramOutput {
  code: number
  stdout: string
  stderr: string
}

export type StopListening = () => void

function host(): TilloraHost {
  const h = typeof window === 'undefined' ? undefined : window.__TILLORA_HOST__
  if (!h) throw HOST_UNAVAILABLE
  return h
}

// Runs fn against the host, turning a missing host into a rejection (never a throw),
// so callers handle one failure path.
async function withHost<T>(fn: (h: TilloraHost) => Promise<T>): Promise<T> {
  return fn(host())
}

/** The arguments of a call: optional where the command or service reads none. */
type ArgsOf<A> = Record<string, never> extends A ? [args?: A] : [args: A]

/**
 * One native command call. Resolves with the command's JSON result; rejects with the
 * command's error value (a text for every command the host offers).
 */
export function invokeCommand<C extends HostCommandName>(
  command: C,
  ...[args]: ArgsOf<HostCommandArgs<C>>
): Promise<HostCommandAnswer<C>> {
  return withHost((h) => h.invoke(command, args ?? {}) as Promise<HostCommandAnswer<C>>)
}

/** One page-side service call of the host's shell. */
function callService<S extends HostServiceName>(
  h: TilloraHost,
  name: S,
  ...[args]: ArgsOf<HostServiceArgs<S>>
): Promise<HostServiceAnswer<S>> {
  return h.service(name, args ?? {}) as Promise<HostServiceAnswer<S>>
}

/**
 * Calls handler for every later host event of that name; the handler receives the
 * event record, whose payload member is the event's payload. Resolves to the function
 * that stops listening.
 */
export function hostListen<E extends keyof HostEvents>(
  event: E,
  handler: (e: TilloraHostEvent<HostEvents[E]>) => void,
): Promise<StopListening> {
  return withHost((h) => h.listen<HostEvents[E]>(event, handler))
}

/** Whether a file or folder exists, path relative to the application-data folder. */
export async function hostFileExists(relativePath: string): Promise<boolean> {
  const answer = await withHost((h) => callService(h, 'fs.exists', { path: relativePath, base: APP_DATA_BASE }))
  return answer === true
}

/** Creates a folder (and its missing parents) relative to the application-data folder. */
export async function hostCreateDir(relativePath: string): Promise<void> {
  await withHost((h) =>
    callService(h, 'fs.createDir', { path: relativePath, base: APP_DATA_BASE, recursive: true }),
  )
}

/** Absolute path of the application-data folder, always ending with a path separator. */
export async function hostAppDataDir(): Promise<string> {
  return withHost(async (h) => {
    const dir: unknown = await callService(h, 'path.appDataDir')
    if (typeof dir !== 'string' || dir === '') throw 'The host gave no application-data folder'
    return dir.endsWith('/') || dir.endsWith('\\') ? dir : dir + h.separator
  })
}

/** URL under which the web view loads an absolute file path through the asset protocol. */
export function hostAssetUrl(absolutePath: string): string {
  return host().assetUrl(absolutePath)
}

/** Restarts the program. The local databases and the image cache survive. */
export async function hostRelaunch(): Promise<void> {
  await withHost((h) => callService(h, 'process.relaunch'))
}

/** Runs a program allowed by the shell scope and answers once it has ended. */
export async function hostRunProgram(program: string, args: string[]): Promise<ProgramOutput> {
  // A host of another version may answer less: every member is checked.
  const out = (await withHost((h) => callService(h, 'shell.run', { program, args }))) as Partial<ProgramOutput> | null
  return {
    code: typeof out?.code === 'number' ? out.code : -1,
    stdout: typeof out?.stdout === 'string' ? out.stdout : '',
    stderr: typeof out?.stderr === 'string' ? out.stderr : '',
  }
}

/** Asks the host's updater whether a newer version is offered. */
export async function hostCheckUpdate(): Promise<UpdateCheckResult> {
  const answer = (await withHost((h) => callService(h, 'updater.check'))) as
    | { shouldUpdate?: unknown; manifest?: Partial<UpdateOffer> | null }
    | null
  if (answer?.shouldUpdate === true && answer.manifest) {
    const m = answer.manifest
    return {
      shouldUpdate: true,
      manifest: {
        version: String(m.version ?? ''),
        date: m.date == null ? null : String(m.date),
        body: m.body == null ? '' : String(m.body),
      },
    }
  }
  return { shouldUpdate: false }
}

/** Installs the offered update; resolves once the updater reports it done. */
export async function hostInstallUpdate(): Promise<void> {
  await withHost((h) => callService(h, 'updater.install'))
}
