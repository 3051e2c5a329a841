// The stand-in's fake file system: files as base64 under absolute paths, folders as a
// list, kept in the profile's localStorage by the caller's save().
/* exported createDisk */
function createDisk(ctx) {
  var disk = ctx.disk
  var appDataDir = ctx.appDataDir
  var NOT_FOUND = 'No such file or directory (os error 2)'

  function normalise(path) {
    var p = String(path).replace(/\\/g, '/')
    var abs = p.charAt(0) === '/'
    var out = []
    p.split('/').forEach(function (part) {
      if (part === '' || part === '.') return
      if (part === '..') throw 'path is outside the file-system scope: ' + path
      out.push(part)
    })
    return (abs ? '/' : '') + out.join('/')
  }
  function resolvePath(args) {
    var path = args && args.path
    if (typeof path !== 'string') throw 'path must be a text'
    if (args.base === 'appData') return normalise(appDataDir + path)
    if (args.base && args.base !== 'appData') throw 'unknown base folder: ' + args.base
    if (path.charAt(0) !== '/') throw 'path is outside the file-system scope: ' + path
    return normalise(path)
  }
  function parentOf(p) {
    var i = p.lastIndexOf('/')
    return i <= 0 ? '/' : p.slice(0, i)
  }
  function dirExists(p) {
    if (p === '/' || normalise(appDataDir) === p || normalise(appDataDir).indexOf(p + '/') === 0) return true
    return disk.dirs.indexOf(p) >= 0
  }
  function makeDir(p, recursive) {
    if (dirExists(p)) return
    if (!dirExists(parentOf(p))) {
      if (!recursive) throw NOT_FOUND
      makeDir(parentOf(p), true)
    }
    disk.dirs.push(p)
  }
  function writeFile(p, base64) {
    if (!dirExists(parentOf(p))) throw NOT_FOUND
    disk.files[p] = base64
    ctx.save()
  }
  function readFile(p) {
    if (disk.files[p] === undefined) throw NOT_FOUND
    return base64ToBytes(disk.files[p])
  }
  function readDir(p) {
    if (!dirExists(p)) throw NOT_FOUND
    var names = {}
    Object.keys(disk.files).forEach(function (f) {
      if (parentOf(f) === p) names[f.slice(p.length + 1)] = { isDirectory: false, isFile: true }
    })
    disk.dirs.forEach(function (d) {
      if (parentOf(d) === p) names[d.slice(p.length + 1)] = { isDirectory: true, isFile: false }
    })
    return Object.keys(names).sort().map(function (n) {
      return { name: n, isDirectory: names[n].isDirectory, isFile: names[n].isFile }
    })
  }
  function bytesToBase64(bytes) {
    var s = ''
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000))
    return btoa(s)
  }
  function base64ToBytes(b64) {
    var s = atob(b64)
    var out = new Uint8Array(s.length)
    for (var i = 0; i < s.length; i++) out[i] = s.charCodeAt(i)
    return out
  }
  function mimeOf(p) {
    var ext = p.slice(p.lastIndexOf('.') + 1).toLowerCase()
    return { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', svg: 'image/svg+xml', webp: 'image/webp' }[ext] || 'application/octet-stream'
  }
  /** A data: URL of a stored file, or an asset:// URL that does not load. */
  function assetUrl(path) {
    var p
    try {
      p = normalise(path)
    } catch (e) {
      return 'asset://localhost/' + encodeURIComponent(String(path))
    }
    if (disk.files[p] !== undefined) return 'data:' + mimeOf(p) + ';base64,' + disk.files[p]
    return 'asset://localhost/' + encodeURIComponent(p)
  }

  return {
    files: disk.files,
    dirs: disk.dirs,
    normalise: normalise,
    resolvePath: resolvePath,
    parentOf: parentOf,
    dirExists: dirExists,
    makeDir: makeDir,
    writeFile: writeFile,
    readFile: readFile,
    readDir: readDir,
    bytesToBase64: bytesToBase64,
    assetUrl: assetUrl,
  }
}
