// Builds the init script (bcryptjs's browser build, then the stand-in composed from its
// parts and the host contract's lists) and wraps the page-side test handle
// window.__TILLORA_TEST__ for tests.
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { resolve } from 'node:path'
import type { Page } from 'playwright-core'
import { HOST_COMMANDS, HOST_SERVICE_NAMES, hostRefusal } from '../../../src/services/hostCommands'

export interface StandInConfig {
  /** Origin the online probe asks when the probe is "probe" (the default). */
  backendOrigin?: string
  /** true / false answers check_online_status at once; "probe" asks the back end's root. */
  online?: boolean | 'probe'
  appDataDir?: string
  version?: string
  /** Preset answers: key "invoke:<command>" or "service:<name>", see AnswerPlan. */
  answers?: Record<string, AnswerPlan>
}

/** { value } resolves with it, { error } rejects with the text, delayMs waits first, pending never answers. */
export type AnswerPlan = { value?: unknown; error?: string; delayMs?: number; pending?: boolean }

export interface HostCall {
  seq: number
  kind: 'invoke' | 'service' | 'listen' | 'once' | 'emit' | 'assetUrl'
  name: string
  args: Record<string, unknown>
  result?: unknown
  error?: string
  at: number
}

const require = createRequire(import.meta.url)
const STAND_IN_DIR = resolve(__dirname, '../../fakes/hostStandIn')
/** The parts, each a function declaration, and last the file that installs them. */
const STAND_IN_PARTS = ['disk.js', 'events.js', 'commands.js', 'services.js', 'install.js']

/** The contract as the stand-in reads it: refusals as texts with {placeholders}. */
const HOST_CONTRACT = {
  commands: HOST_COMMANDS,
  services: HOST_SERVICE_NAMES,
  refusals: {
    missingKey: hostRefusal.missingKey('{command}', '{key}'),
    unknownCommand: hostRefusal.unknownCommand('{command}'),
    serviceNotEnabled: hostRefusal.serviceNotEnabled('{service}'),
    hostEvent: hostRefusal.hostEvent('{event}'),
  },
}

let standInSource: string | null = null
function standInBuild(): string {
  standInSource ??= [
    ';(function (global) {',
    "'use strict'",
    `var HOST_CONTRACT = ${JSON.stringify(HOST_CONTRACT)}`,
    ...STAND_IN_PARTS.map((part) => readFileSync(resolve(STAND_IN_DIR, part), 'utf8')),
    '})(globalThis)',
  ].join('\n')
  return standInSource
}

let bcryptSource: string | null = null
function bcryptBrowserBuild(): string {
  // The UMD build, run where neither define nor exports exists, sets a global; keep it
  // under a private name for the stand-in.
  bcryptSource ??= readFileSync(require.resolve('bcryptjs') /* the require build is the UMD one */, 'utf8')
  return `(function(){var define=undefined,exports=undefined,module=undefined;${bcryptSource}\n})();` +
    'globalThis.__TILLORA_BCRYPT__=globalThis.bcrypt;try{delete globalThis.bcrypt}catch(e){};'
}

export function standInScript(config: StandInConfig): string {
  return [
    bcryptBrowserBuild(),
    standInBuild(),
    `globalThis.__TILLORA_STANDIN_INSTALL__(${JSON.stringify(config)});delete globalThis.__TILLORA_STANDIN_INSTALL__;`,
  ].join('\n')
}

/** The stand-in of one page, seen from the test. */
export class StandIn {
  constructor(readonly page: Page) {}

  private run<T>(fn: string, ...args: unknown[]): Promise<T> {
    return this.page.evaluate(([f, a]) => {
      const t = (window as unknown as { __TILLORA_TEST__: Record<string, unknown> }).__TILLORA_TEST__
      const member = t[f as string]
      return typeof member === 'function' ? (member as (...x: unknown[]) => unknown).apply(t, a as unknown[]) : member
    }, [fn, args] as const) as Promise<T>
  }

  calls(): Promise<HostCall[]> { return this.run('calls') }
  callsOf(name: string): Promise<HostCall[]> { return this.run('callsOf', name) }
  clearCalls(): Promise<void> { return this.run('clearCalls') }
  setOnline(mode: boolean | 'probe'): Promise<void> { return this.run('setOnline', mode) }
  setCommandAnswer(command: string, answer: AnswerPlan | null): Promise<void> { return this.run('setCommandAnswer', command, answer) }
  setServiceAnswer(name: string, answer: AnswerPlan | null): Promise<void> { return this.run('setServiceAnswer', name, answer) }
  /** How every frame print ends from now on: { error } fails it with that text, null prints. */
  setPrintOutcome(outcome: { error: string } | null): Promise<void> { return this.run('setPrintOutcome', outcome) }
  /** Answer of "shell.run" (the installed-version query), e.g. { value: { code: 0, stdout: '2.0.1\n', stderr: '' } }. */
  setShellAnswer(answer: AnswerPlan | null): Promise<void> { return this.run('setShellAnswer', answer) }
  setUpdater(answers: { check?: AnswerPlan | null; install?: AnswerPlan | null }): Promise<void> { return this.run('setUpdater', answers) }
  /** A host event, delivered to the page's listeners as the host would. */
  emit(event: string, payload: unknown): Promise<void> { return this.run('emit', event, payload) }
  listenerCount(event: string): Promise<number> { return this.run('listenerCount', event) }
  files(): Promise<string[]> { return this.run('files') }
  readFile(path: string): Promise<string | null> { return this.run('readFile', path) }
  writeFile(path: string, base64: string): Promise<void> { return this.run('writeFile', path, base64) }
  removeFile(path: string): Promise<void> { return this.run('removeFile', path) }
  prints(): Promise<Array<{ htmlContent: string; copies: number }>> { return this.run('prints') }
  printLog(): Promise<string[]> { return this.run('printLog') }
  downloads(): Promise<Array<{ imageUrl: string; fileName: string; status: number; bytes: number }>> { return this.run('downloads') }
  relaunches(): Promise<number> { return this.run('relaunches') }
  appDataDir(): Promise<string> { return this.run('appDataDir') }
}
