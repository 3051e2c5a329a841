// The pieces behind the maintenance dialogs: progress, the installed version, one restart.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { percentOf } from '@/components/progress'
import { INSTALLED_VERSION_SCRIPT, queryInstalledVersion } from '@/components/installedVersion'
import { requestRelaunch, resetRelaunchGuard } from '@/services/appRelaunch'
import { installHostStub, removeHostStub, type HostStub } from '../hostStub'

describe('progress', () => {
  it.each([
    [0, 0, 0],
    [5, 0, 0],
    [1, -3, 0],
    [Number.NaN, 10, 0],
    [1, 3, 33],
    [2, 3, 67],
    [1, 2, 50],
    [1, 200, 1], // 0.5 % rounds up
    [100, 250, 40],
    [200, 250, 80],
    [250, 250, 100],
    [260, 250, 100],
  ])('%s of %s is %s %%', (done, total, expected) => {
    expect(percentOf(done, total)).toBe(expected)
  })
})

describe('installed version', () => {
  let stub: HostStub
  beforeEach(() => {
    stub = installHostStub()
  })
  afterEach(removeHostStub)

  it('runs the one allowed PowerShell query', async () => {
    stub.services['shell.run'] = () => ({ code: 0, stdout: '2.0.1\r\n', stderr: '' })
    expect(await queryInstalledVersion()).toBe('2.0.1')
    const [call] = stub.callsOf('shell.run')
    expect(call?.args).toEqual({ program: 'powershell', args: ['-Command', INSTALLED_VERSION_SCRIPT] })
    expect(INSTALLED_VERSION_SCRIPT.split('\n')).toEqual([
      "Get-ChildItem -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall' | ForEach-Object {",
      '        $displayName = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayName -ErrorAction SilentlyContinue',
      "        if ($displayName -eq 'Tillora') {",
      '          $displayVersion = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayVersion -ErrorAction SilentlyContinue',
      '          Write-Output $displayVersion',
      '        }',
      '      }',
    ])
  })

  it.each([
    ['two entries of the product', { code: 0, stdout: ' 2.0.1\n2.0.2\n', stderr: '' }, '2.0.1\n2.0.2'],
    ['no entry (a per-user installation)', { code: 0, stdout: '', stderr: '' }, '0.0.0'],
    ['blanks only', { code: 0, stdout: ' \r\n ', stderr: '' }, '0.0.0'],
    ['a failing query', { code: 1, stdout: '2.0.1', stderr: 'denied' }, '0.0.0'],
  ])('%s', async (_case, answer, expected) => {
    stub.services['shell.run'] = () => answer
    expect(await queryInstalledVersion()).toBe(expected)
  })

  it('answers 0.0.0 where PowerShell does not exist or the host is missing', async () => {
    stub.services['shell.run'] = () => {
      throw 'failed to run powershell: No such file or directory (os error 2)'
    }
    expect(await queryInstalledVersion()).toBe('0.0.0')
    removeHostStub()
    expect(await queryInstalledVersion()).toBe('0.0.0')
  })
})

describe('restart', () => {
  let stub: HostStub
  beforeEach(() => {
    stub = installHostStub()
    resetRelaunchGuard()
  })
  afterEach(removeHostStub)

  it('asks the host once however often it is asked, and again after a refusal', async () => {
    let refuse = true
    stub.services['process.relaunch'] = () => {
      if (refuse) throw 'relaunch refused'
      return new Promise(() => {}) // the process ends: no answer
    }
    await expect(requestRelaunch()).rejects.toBe('relaunch refused')
    refuse = false
    void requestRelaunch()
    void requestRelaunch()
    await new Promise((r) => setTimeout(r, 0))
    expect(stub.callsOf('process.relaunch')).toHaveLength(2)
  })
})
