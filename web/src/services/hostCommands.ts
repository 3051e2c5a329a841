// The contract between the page and the native host, written once: every command the host
// offers with the argument keys it reads (in its reading order) and what it answers, and
// every page-side service. hostBridge.ts is typed by it, the unit-test stub and the
// browser-test stand-in answer by it, and a host unit test reads HOST_COMMANDS from this
// file and checks it against the host's command table: keep one command per line there.

/** How the host reads an argument: a text, any JSON value, or a list of bytes (0..255). */
type ArgumentKind = 'text' | 'json' | 'bytes'

type ValueOfKind<K extends ArgumentKind> = K extends 'text' ? string : K extends 'bytes' ? number[] : unknown

/** The host's commands: name -> argument key -> kind. */
export const HOST_COMMANDS = {
  read_file: { filePath: 'text' },
  save_file: { content: 'text', filePath: 'text' },
  make_request: { url: 'text' },
  hash_password: { password: 'text' },
  verify_password: { password: 'text', hash: 'text' },
  log_print_step: { message: 'text' },
  login: { username: 'text', password: 'text' },
  bcrypt_hash: { password: 'text' },
  bcrypt_compare: { password: 'text', hash: 'text' },
  fs_append: { path: 'text', contents: 'text' },
  check_online_status: {},
  download_and_save_image: { imageUrl: 'text', fileName: 'text' },
  save_image_locally: { imageUrl: 'text', fileName: 'text', imageData: 'bytes' },
  print_receipt_silent: { htmlContent: 'text', settings: 'json' },
  app_ready: {},
  check_dependencies: {},
  app_quit: {},
  app_get_asset_path: {},
  app_get_executable_path: {},
  increment_counter: {},
  app_single_instance: {},
} as const satisfies Record<string, Record<string, ArgumentKind>>

export type HostCommandName = keyof typeof HOST_COMMANDS

/** The arguments of a command, as the page passes them. */
export type HostCommandArgs<C extends HostCommandName> = {
  -readonly [K in keyof (typeof HOST_COMMANDS)[C]]: (typeof HOST_COMMANDS)[C][K] extends ArgumentKind
    ? ValueOfKind<(typeof HOST_COMMANDS)[C][K]>
    : never
}

/** What each command answers when it succeeds (a failure rejects with a text). */
interface HostCommandAnswers {
  read_file: string
  save_file: { message: string; success: boolean }
  make_request: string
  hash_password: string
  verify_password: boolean
  log_print_step: null
  login: boolean
  bcrypt_hash: string
  bcrypt_compare: boolean
  fs_append: null
  check_online_status: boolean
  /** The file name the picture was saved under in the image cache. */
  download_and_save_image: string
  /** The absolute path of the saved picture. */
  save_image_locally: string
  print_receipt_silent: string
  app_ready: boolean
  check_dependencies: null
  app_quit: null
  app_get_asset_path: string
  app_get_executable_path: string
  increment_counter: number
  app_single_instance: boolean
}

export type HostCommandAnswer<C extends HostCommandName> = HostCommandAnswers[C]

/** The base folder that relative paths of the fs services are resolved against. */
type FolderBase = 'appData'
type FileArgs = { path: string; base?: FolderBase }

interface DirEntry {
  name: string
  isDirectory: boolean
  isFile: boolean
}

/** What the host's updater offers (version, release date, release notes). */
export interface UpdateOffer {
  version: string
  /** null when the manifest gives no publication time. */
  date: string | null
  body: string
}

interface ProgramOutput {
  /** null when a signal ended the program. */
  code: number | null
  stdout: string
  stderr: string
}

type Service<A, R> = { args: A; answer: R }
type NoArgs = Record<string, never>

/**
 * The shell's page-side services, by reserved name (never a command name): arguments and
 * answer. A service the host does not enable rejects with "NAME is not enabled".
 */
interface HostServices {
  'event.listen': Service<{ event: string; handler: number }, number>
  'event.unlisten': Service<{ event: string; id: number }, null>
  'event.emit': Service<{ event: string; payload?: unknown }, null>
  'app.name': Service<NoArgs, string>
  'app.version': Service<NoArgs, string>
  'app.shellVersion': Service<NoArgs, string>
  /** Never answers: the process ends, with `code` or 0 when it is absent. */
  'process.exit': Service<{ code?: number }, never>
  /** Never answers: the process restarts. */
  'process.relaunch': Service<NoArgs, never>
  'fs.exists': Service<FileArgs, boolean>
  'fs.createDir': Service<FileArgs & { recursive?: boolean }, null>
  'fs.readText': Service<FileArgs, string>
  'fs.readBytes': Service<FileArgs, number[]>
  'fs.writeText': Service<FileArgs & { contents: string }, null>
  'fs.writeBytes': Service<FileArgs & { data: number[] }, null>
  'fs.readDir': Service<FileArgs, DirEntry[]>
  /** Each folder ends with the platform's separator. */
  'path.appDataDir': Service<NoArgs, string>
  'path.appLocalDataDir': Service<NoArgs, string>
  'path.resourceDir': Service<NoArgs, string>
  'path.homeDir': Service<NoArgs, string>
  'path.tempDir': Service<NoArgs, string>
  'shell.run': Service<{ program: string; args: string[] }, ProgramOutput>
  /** onEvent names the page's global "_<onEvent>" that gets each output line and the end. */
  'shell.spawn': Service<{ program: string; args: string[]; onEvent: number }, number>
  'shell.write': Service<{ pid: number; data: string }, null>
  'shell.kill': Service<{ pid: number }, null>
  'shell.open': Service<{ target: string }, null>
  'dialog.message': Service<{ message: string; title?: string }, null>
  'dialog.ask': Service<{ message: string; title?: string }, boolean>
  'dialog.confirm': Service<{ message: string; title?: string }, boolean>
  'dialog.open': Service<{ title?: string; defaultPath?: string }, string | null>
  'dialog.save': Service<{ title?: string; defaultPath?: string }, string | null>
  'notification.send': Service<{ title: string; body?: string }, null>
  /**
   * Redirects are not followed: a 3xx answer comes back as it stands. A body larger than the
   * host's ceiling (kMaxFetchAnswerBytes) is refused.
   */
  'http.fetch': Service<
    { url: string; method?: string; headers?: Record<string, string>; body?: string },
    { status: number; url: string; headers: Record<string, string>; body: string }
  >
  'updater.check': Service<NoArgs, { shouldUpdate: boolean; manifest?: UpdateOffer }>
  /** Answers once done; the host emits "update-status" and "update-download-progress" meanwhile. */
  'updater.install': Service<NoArgs, null>
  'window.center': Service<NoArgs, null>
  'window.setFocus': Service<NoArgs, null>
  'window.close': Service<NoArgs, null>
  'window.print': Service<NoArgs, null>
  'window.innerSize': Service<NoArgs, { width: number; height: number }>
  'window.outerSize': Service<NoArgs, { width: number; height: number }>
  'window.innerPosition': Service<NoArgs, { x: number; y: number }>
  'window.outerPosition': Service<NoArgs, { x: number; y: number }>
  'window.scaleFactor': Service<NoArgs, number>
  'window.isMaximized': Service<NoArgs, boolean>
  'window.isMinimized': Service<NoArgs, boolean>
  'window.isFullscreen': Service<NoArgs, boolean>
  'window.isVisible': Service<NoArgs, boolean>
  'window.isFocused': Service<NoArgs, boolean>
}

export type HostServiceName = keyof HostServices

/** Every service name, for the stand-ins (the type below fails when one is left out). */
export const HOST_SERVICE_NAMES = [
  'event.listen', 'event.unlisten', 'event.emit',
  'app.name', 'app.version', 'app.shellVersion',
  'process.exit', 'process.relaunch',
  'fs.exists', 'fs.createDir', 'fs.readText', 'fs.readBytes', 'fs.writeText', 'fs.writeBytes', 'fs.readDir',
  'path.appDataDir', 'path.appLocalDataDir', 'path.resourceDir', 'path.homeDir', 'path.tempDir',
  'shell.run', 'shell.spawn', 'shell.write', 'shell.kill', 'shell.open',
  'dialog.message', 'dialog.ask', 'dialog.confirm', 'dialog.open', 'dialog.save',
  'notification.send', 'http.fetch', 'updater.check', 'updater.install',
  'window.center', 'window.setFocus', 'window.close', 'window.print',
  'window.innerSize', 'window.outerSize', 'window.innerPosition', 'window.outerPosition', 'window.scaleFactor',
  'window.isMaximized', 'window.isMinimized', 'window.isFullscreen', 'window.isVisible', 'window.isFocused',
] as const satisfies readonly HostServiceName[]
type UnlistedService = Exclude<HostServiceName, (typeof HOST_SERVICE_NAMES)[number]>
const everyServiceListed: [UnlistedService] extends [never] ? true : UnlistedService = true
void everyServiceListed
export type HostServiceArgs<S extends HostServiceName> = HostServices[S]['args']
export type HostServiceAnswer<S extends HostServiceName> = HostServices[S]['answer']

/** The host events the page listens to, with their payloads. */
export interface HostEvents {
  'print-receipt-silent': { htmlContent: string; copies: number }
  'update-status': { status: string; error?: string | null }
  'update-download-progress': { chunkLength: number; contentLength: number | null }
  'silent-print-finished': { job: number; frame: string; printed: boolean; error: string | null }
}

/**
 * The refusal texts of the host's argument readers, dispatcher and service registry, as the
 * host writes them: a host unit test reads each template here and compares it with the host's answer.
 */
export const hostRefusal = {
  missingKey: (command: string, key: string) =>
    `invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`,
  unknownCommand: (command: string) => `command ${command} not found`,
  serviceNotEnabled: (service: string) => `${service} is not enabled`,
  /** event.emit of an event only the host sends (print-receipt-silent, silent-print-finished, ...). */
  hostEvent: (event: string) => `the event \`${event}\` is the host's own: the page may listen to it, not emit it`,
  /** A frame's print() whose request the host could not read. */
  printRequestUnreadable: () => `the print request could not be read`,
  /** http.fetch of an answer larger than the host's ceiling (kMaxFetchAnswerBytes), in bytes. */
  fetchTooLarge: (url: string, limit: string) =>
    `error decoding response body for url (${url}): the body is larger than the limit of ${limit} bytes`,
}
