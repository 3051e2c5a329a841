// A small in-memory stand-in for the host object, for unit tests of the page's
// services: an app-data folder of files, a command table and a call log.
import type { TilloraHost } from '@/services/hostGlobal'

export interface HostCall {
  kind: 'invoke' | 'service'
  name: string
  args: Record<string, unknown>
}

export type Handler = (args: Record<string, unknown>, stub: HostStub) => unknown

export interface HostStub {
  host: TilloraHost
  calls: HostCall[]
  /** Paths relative to the app-data folder, written with the host's separator. */
  files: Set<string>
  commands: Record<string, Handler>
  services: Record<string, Handler>
  callsOf(name: string): HostCall[]
}

export function installHostStub(opts: { separator?: string; appDataDir?: string } = {}): HostStub {
  const separator = opts.separator ?? '/'
  const appDataDir = opts.appDataDir ?? (separator === '/' ? '/home/till/.local/share/com.tillora.app/' : 'C:\\Users\\till\\AppData\\Roaming\\com.tillora.app\\')
  const stub: HostStub = {
    calls: [],
    files: new Set(),
    commands: {},
    services: {},
    callsOf: (name) => stub.calls.filter((c) => c.name === name),
    host: undefined as unknown as TilloraHost,
  }
  stub.services['fs.exists'] = (a) => stub.files.has(String(a.path))
  stub.services['fs.createDir'] = (a) => {
    stub.files.add(String(a.path))
    return null
  }
  stub.services['path.appDataDir'] = () => appDataDir
  const run = async (kind: HostCall['kind'], table: Record<string, Handler>, name: string, args?: Record<string, unknown>) => {
    const a = args ?? {}
    stub.calls.push({ kind, name, args: a })
    const handler = table[name]
    if (!handler) throw `command ${name} not found`
    return handler(a, stub)
  }
  stub.host = {
    invoke: (cmd, args) => run('invoke', stub.commands, cmd, args),
    service: (name, args) => run('service', stub.services, name, args),
    listen: async () => () => {},
    once: async () => () => {},
    emit: async () => {},
    assetUrl: (path) => 'asset://localhost/' + encodeURIComponent(path),
    separator,
  }
  window.__TILLORA_HOST__ = stub.host
  return stub
}

export function removeHostStub(): void {
  delete window.__TILLORA_HOST__
}
