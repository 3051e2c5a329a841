// The picture and update host: store logos under storesDP/, user pictures under usersDP/,
// the update manifest and its package under clients/windows/ of the bucket.
import { readFileSync, existsSync } from 'node:fs'
import { join, basename } from 'node:path'
import { pictureFor } from '../png.mjs'

const PLAIN_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/

function text(status, body) {
  return { status, raw: Buffer.from(body), type: 'text/plain; charset=utf-8' }
}

/** Answers a storage path (already split from the bucket), or null when it is not one. */
export function storageAnswer(state, options, segments) {
  const [folder, ...rest] = segments
  if ((folder === 'storesDP' || folder === 'usersDP') && rest.length === 1) {
    const name = rest[0]
    if (!PLAIN_NAME.test(name) || !state.pictureNames()[folder].has(name)) return text(404, 'No such picture')
    return { status: 200, raw: pictureFor(`${folder}/${name}`), type: 'image/png' }
  }
  if (folder === 'clients' && rest[0] === 'windows' && rest.length === 2) {
    const name = rest[1]
    if (!PLAIN_NAME.test(name)) return text(404, 'Not found')
    const update = state.data.update
    if (name === 'update.json') {
      if (options.updateDir && existsSync(join(options.updateDir, 'update.json')) && update.fromControl !== true) {
        return { status: 200, raw: readFileSync(join(options.updateDir, 'update.json')), type: 'application/json' }
      }
      if (update.status === 204 || (update.status === 200 && update.manifest == null)) return { status: 204, raw: Buffer.alloc(0) }
      if (update.status !== 200) return text(update.status, update.text ?? 'Update manifest unavailable')
      return { status: 200, raw: Buffer.from(JSON.stringify(update.manifest)), type: 'application/json' }
    }
    if (update.files?.[name] != null) {
      return { status: 200, raw: Buffer.from(update.files[name], 'base64'), type: 'application/octet-stream' }
    }
    if (options.updateDir) {
      const file = join(options.updateDir, basename(name))
      if (existsSync(file)) return { status: 200, raw: readFileSync(file), type: 'application/octet-stream' }
    }
    return text(404, 'Not found')
  }
  return null
}
