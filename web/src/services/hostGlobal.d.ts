// The object the native host injects into the top frame before any page script
// (the browser tests inject a stand-in with the same shape). Only services/hostBridge.ts
// may touch it.
//
// invoke: one native command call. The host answers exactly once by running one of two
//   one-shot globals "_<id>" (id: random unsigned 32-bit) with a JSON value; success
//   resolves, failure rejects with the command's error value (a plain string).
// service: one of the shell's page-side services, by reserved name (never a command
//   name, so it never reaches the dispatcher). Refused services reject with a text that
//   says the service is not enabled. Names and arguments:
//     "event.listen"   { event, handler: number }  -> number (listener id); see listen below
//     "event.unlisten" { event, id }               -> null
//     "event.emit"     { event, payload }          -> null
//     "app.name" | "app.version" | "app.shellVersion" {} -> string
//     "process.exit" { code? } | "process.relaunch" {}  -> never answers (the process ends)
//     "fs.exists"    { path, base?: "appData" }     -> boolean
//     "fs.createDir" { path, base?: "appData", recursive?: boolean } -> null
//     "fs.readText" | "fs.readBytes" { path, base? } -> string | number[]
//     "fs.writeText" { path, base?, contents } | "fs.writeBytes" { path, base?, data: number[] } -> null
//     "fs.readDir"   { path, base? } -> { name, isDirectory, isFile }[]
//     "path.appDataDir" {} -> string ending with the platform separator
//     "path.appLocalDataDir" | "path.resourceDir" | "path.homeDir" | "path.tempDir" {} -> same form
//     "shell.run"    { program, args: string[] } -> { code, stdout, stderr }
//     "shell.spawn"  { program, args, onEvent: number } -> pid; "shell.write" { pid, data }; "shell.kill" { pid }
//       onEvent names the page's own global "_<onEvent>", which receives { event: "Stdout" | "Stderr",
//       payload: line } per output line and last { event: "Terminated", payload: { code, signal } }
//       (code null when a signal ended it); "shell.run" gives code null in that case too
//     "shell.open"   { target } -> null
//     "dialog.message" | "dialog.ask" | "dialog.confirm" { message, title? } -> null | boolean
//     "dialog.open" | "dialog.save" { title?, defaultPath? } -> string | null
//     "notification.send" { title, body? } -> null
//     "http.fetch"   { url, method?, headers?, body? } -> { status, url, headers, body } (redirects
//       are not followed: the 3xx answer comes back as it stands)
//     "updater.check" {} -> { shouldUpdate: boolean, manifest?: { version, date, body } }
//     "updater.install" {} -> null once done ("DONE"); rejects with the updater's text
//       while they work, the host emits "update-status" { status, error } and, during a
//       download, "update-download-progress" { chunkLength, contentLength }
//     "window.center" | "window.setFocus" | "window.close" | "window.print" {} -> null
//     "window.innerSize" | "window.outerSize" | "window.innerPosition" | "window.outerPosition"
//     | "window.scaleFactor" | "window.isMaximized" | "window.isMinimized" | "window.isFullscreen"
//     | "window.isVisible" | "window.isFocused" {} -> value
// listen: registers a handler for a host event; resolves to the function that stops it.
//   The handler receives { event, id, payload }.
// assetUrl: an absolute file path -> the asset-protocol URL ("asset://localhost/" + the
//   percent-encoded path), at once.
export interface TilloraHostEvent<T = unknown> {
  event: string
  id: number
  payload: T
}

export interface TilloraHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  service(name: string, args?: Record<string, unknown>): Promise<unknown>
  listen<T = unknown>(event: string, handler: (e: TilloraHostEvent<T>) => void): Promise<() => void>
  once<T = unknown>(event: string, handler: (e: TilloraHostEvent<T>) => void): Promise<() => void>
  emit(event: string, payload?: unknown): Promise<void>
  assetUrl(path: string): string
  readonly separator: string
}

declare global {
  interface Window {
    __TILLORA_HOST__?: TilloraHost
  }
}
