// A small in-memory stand-in for the host object, for unit tests of the page's
// services: an app-data folder of files, handlers per command and service, and a call
// log. Names and arguments are the contract's (src/services/hostCommands.ts): a command
// outside it is refused as the host refuses it, a missing argument with the host's text.
// Handlers may answer anything, so that a test can feed the page a malformed answer.
import type { TilloraHost } from '@/services/hostGlobal'
import {
  HOST_COMMANDS,
  HOST_SERVICE_NAMES,
  hostRefusal,
  type HostCommandArgs,
  type HostCommandName,
  type HostServiceArgs,
  type HostServiceName,
} from '@/services/hostCommands'

export interface HostCall {
  kind: 'invoke' | 'service'
  name: string
  args: Record<string, unknown>
}

export type CommandHandlers = { [C in HostCommandName]?: (args: HostCommandArgs<C>, stub: HostStub) => unknown }
export type ServiceHandlers = { [S in HostServiceName]?: (args: HostServiceArgs<S>, stub: HostStub) => unknown }

export interface HostStub {
  host: TilloraHost
  calls: HostCall[]
  /** Paths relative to the app-data folder, written with the host's separator. */
  files: Set<string>
  commands: CommandHandlers
  services: ServiceHandlers
  callsOf(name: string): HostCall[]
}

/** The host's refusal of a call that breaks the contract, or null. */
function contractRefusal(command: string, args: Record<string, unknown>): string | null {
  if (!Object.hasOwn(HOST_COMMANDS, command)) return hostRefusal.unknownCommand(command)
  for (const key of Object.keys(HOST_COMMANDS[command as HostCommandName])) {
    if (args[key] === undefined) return hostRefusal.missingKey(command, key)
  }
  return null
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
  type Handler = (args: Record<string, unknown>, stub: HostStub) => unknown
  const answer = async (handler: Handler | undefined, args: Record<string, unknown>, missing: string) => {
    if (!handler) throw missing
    return handler(args, stub)
  }
  stub.host = {
    invoke: async (cmd, args = {}) => {
      stub.calls.push({ kind: 'invoke', name: cmd, args })
      const refused = contractRefusal(cmd, args)
      if (refused) throw refused
      return answer(stub.commands[cmd as HostCommandName] as Handler | undefined, args, `command ${cmd} is not answered by the unit stub`)
    },
    service: async (name, args = {}) => {
      stub.calls.push({ kind: 'service', name, args })
      if (!(HOST_SERVICE_NAMES as readonly string[]).includes(name)) throw hostRefusal.serviceNotEnabled(name)
      return answer(stub.services[name as HostServiceName] as Handler | undefined, args, hostRefusal.serviceNotEnabled(name))
    },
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
