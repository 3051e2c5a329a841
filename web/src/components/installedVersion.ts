// The installed version, as the installer recorded it in the machine-wide uninstall
// entries. Where PowerShell is missing (Linux) or the query fails, the version is "0.0.0".
import { hostRunProgram } from '@/services/hostBridge'
import { logError } from '@/utils/log'

export const UNKNOWN_VERSION = '0.0.0'

/** The one script the shell scope allows with "powershell -Command". */
export const INSTALLED_VERSION_SCRIPT = [
  "Get-ChildItem -Path 'HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall' | ForEach-Object {",
  '        $displayName = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayName -ErrorAction SilentlyContinue',
  "        if ($displayName -eq 'Tillora') {",
  '          $displayVersion = Get-ItemPropertyValue -Path $_.PSPath -Name DisplayVersion -ErrorAction SilentlyContinue',
  '          Write-Output $displayVersion',
  '        }',
  '      }',
].join('\n')

export async function queryInstalledVersion(): Promise<string> {
  try {
    const out = await hostRunProgram('powershell', ['-Command', INSTALLED_VERSION_SCRIPT])
    const text = out.stdout.trim()
    return out.code === 0 && text !== '' ? text : UNKNOWN_VERSION
  } catch (error) {
    logError('Failed to get version from registry:', error)
    return UNKNOWN_VERSION
  }
}
