// Browser-test stand-in for the object the native host injects into the page
// (window.__TILLORA_HOST__, see src/services/hostGlobal.d.ts). Injected with
// addInitScript before the page's scripts, together with bcryptjs's browser build.
//
// It answers the commands and services the page uses the way the host does, records
// every call in window.__TILLORA_TEST__.calls, and lets a test switch the online probe,
// set answers, emit host events and look into its fake file system.
//
// What survives a reload (process.relaunch reloads the page): the call log, the
// settings and the prints in sessionStorage (one page's life), and the fake file system
// in localStorage (the "disk" of the browser profile, shared by every page of it).
;(function (global) {
  'use strict'

  var SESSION_KEY = '__tillora_standin_session__'
  var DISK_KEY = '__tillora_standin_disk__'
  var U64_MAX_SAFE = Math.pow(2, 63) - 1 // 2^63 - 1, the host's bound for copies

  // The host's web view prints a frame's print() straight to the printer (kiosk printing).
  // Headless Chromium has no printer, and drops the mouse and key events that reach it
  // while a print() runs (a click then simply never happens), so the page's hidden print
  // frames get a print() that prints nothing. Like the host's, it answers true and the
  // outcome follows as the event "silent-print-finished" (`printed(frameName)` sends it).
  function standInForKioskPrinting(printed) {
    var Frame = global.HTMLIFrameElement
    var contentWindow = Frame && Object.getOwnPropertyDescriptor(Frame.prototype, 'contentWindow')
    if (!contentWindow || !contentWindow.get) return
    var kioskPrint = function () {
      printed(String(this && this.name))
      return true
    }
    Object.defineProperty(Frame.prototype, 'contentWindow', {
      configurable: true,
      enumerable: contentWindow.enumerable,
      get: function () {
        var win = contentWindow.get.call(this)
        try {
          if (win && win.print !== kioskPrint) win.print = kioskPrint
        } catch (e) {
          /* a frame of another origin keeps its own print() */
        }
        return win
      },
    })
  }

  function install(config) {
    config = config || {}
    var bcrypt = global.__TILLORA_BCRYPT__ || null
    try {
      delete global.__TILLORA_BCRYPT__
    } catch (e) {
      global.__TILLORA_BCRYPT__ = undefined
    }

    var appDataDir = config.appDataDir || '/home/test/.local/share/com.tillora.app/'
    var backendOrigin = String(config.backendOrigin || 'http://127.0.0.1:8787').replace(/\/+$/, '')

    // ---- persisted state ---------------------------------------------------------
    // Opaque documents (about:blank before the first navigation) have no storage: the
    // stand-in then lives in memory only.
    function storageOf(name) {
      try {
        return global[name] || null
      } catch (e) {
        return null
      }
    }
    var sessionStore = storageOf('sessionStorage')
    var diskStore = storageOf('localStorage')
    function load(storage, key) {
      if (!storage) return null
      try {
        var text = storage.getItem(key)
        return text ? JSON.parse(text) : null
      } catch (e) {
        return null
      }
    }
    var session = (config.fresh ? null : load(sessionStore, SESSION_KEY)) || {
      seq: 0,
      calls: [],
      online: config.online === undefined ? 'probe' : config.online,
      answers: config.answers || {},
      prints: [],
      printLog: [],
      relaunches: 0,
      exits: [],
      downloads: [],
      emitted: [],
    }
    var disk = load(diskStore, DISK_KEY) || { files: {}, dirs: [] }

    function save() {
      if (sessionStore) {
        try {
          sessionStore.setItem(SESSION_KEY, JSON.stringify(session))
        } catch (e) {
          // A full session store keeps only the newest log entries across a reload.
          try {
            sessionStore.setItem(SESSION_KEY, JSON.stringify(Object.assign({}, session, { calls: session.calls.slice(-200) })))
          } catch (e2) {
            /* the in-page log is still complete */
          }
        }
      }
      if (!diskStore) return
      try {
        diskStore.setItem(DISK_KEY, JSON.stringify(disk))
      } catch (e) {
        /* disk full: the in-memory copy stays authoritative for this page */
      }
    }

    function record(kind, name, args) {
      var entry = { seq: ++session.seq, kind: kind, name: name, args: clone(args), at: Date.now() }
      session.calls.push(entry)
      save()
      return entry
    }

    function settle(entry, ok, value) {
      if (ok) entry.result = clone(value)
      else entry.error = clone(value)
      save()
    }

    function clone(v) {
      if (v === undefined) return undefined
      try {
        return JSON.parse(JSON.stringify(v))
      } catch (e) {
        return String(v)
      }
    }

    var later = function (ms) {
      return new Promise(function (resolve) {
        setTimeout(resolve, ms || 0)
      })
    }

    // ---- the fake file system ----------------------------------------------------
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
        if (!recursive) throw 'No such file or directory (os error 2)'
        makeDir(parentOf(p), true)
      }
      disk.dirs.push(p)
    }
    function writeFile(p, base64) {
      if (!dirExists(parentOf(p))) throw 'No such file or directory (os error 2)'
      disk.files[p] = base64
      save()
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
    function plainFileName(name) {
      return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[/\\:]/.test(name)
    }

    // ---- argument reading, with the host's texts ---------------------------------
    function describe(v) {
      if (v === null) return 'null'
      if (Array.isArray(v)) return 'sequence'
      if (typeof v === 'boolean') return 'boolean `' + v + '`'
      if (typeof v === 'number') return (Number.isInteger(v) ? 'integer `' : 'floating point `') + v + '`'
      if (typeof v === 'string') return 'string ' + JSON.stringify(v)
      return 'map'
    }
    function text(cmd, args, key) {
      if (!args || !(key in args) || args[key] === undefined) {
        throw 'invalid args `' + key + '` for command `' + cmd + '`: command ' + cmd + ' missing required key ' + key
      }
      if (typeof args[key] !== 'string') {
        throw 'invalid args `' + key + '` for command `' + cmd + '`: invalid type: ' + describe(args[key]) + ', expected a string'
      }
      return args[key]
    }
    function anyJson(cmd, args, key) {
      if (!args || !(key in args) || args[key] === undefined) {
        throw 'invalid args `' + key + '` for command `' + cmd + '`: command ' + cmd + ' missing required key ' + key
      }
      return args[key]
    }

    // ---- host events -------------------------------------------------------------
    var listeners = {} // event -> { id: handler }
    var nextListener = 1
    function addListener(event, handler) {
      var id = nextListener++
      ;(listeners[event] = listeners[event] || {})[id] = handler
      return id
    }
    function removeListener(event, id) {
      if (listeners[event]) delete listeners[event][id]
    }
    function deliver(event, payload) {
      session.emitted.push({ event: event, payload: clone(payload), at: Date.now() })
      save()
      var table = listeners[event] || {}
      Object.keys(table).forEach(function (id) {
        var handler = table[id]
        setTimeout(function () {
          try {
            handler({ event: event, id: Number(id), payload: clone(payload) })
          } catch (e) {
            console.error('[host stand-in] event handler failed:', e)
          }
        }, 0)
      })
    }

    // ---- passwords ---------------------------------------------------------------
    function checkHash(hash) {
      var pieces = String(hash).split('$').filter(function (p) {
        return p !== ''
      })
      if (pieces.length !== 3) throw 'Invalid hash: ' + hash
      if (['2a', '2b', '2x', '2y'].indexOf(pieces[0]) < 0) throw 'Invalid Prefix: ' + pieces[0]
      if (!/^\+?\d+$/.test(pieces[1]) || Number(pieces[1].replace('+', '')) > 4294967295) throw 'Invalid Cost: ' + pieces[1]
      if (pieces[2].length !== 53) throw 'Invalid hash: ' + hash
      var cost = Number(pieces[1].replace('+', ''))
      if (!/^[./A-Za-z0-9]{53}$/.test(pieces[2])) throw 'Base64 error: Invalid symbol in ' + pieces[2]
      if (cost < 4 || cost > 31) throw 'Cost needs to be between 4 and 31, got ' + cost
      return '$2b$' + (cost < 10 ? '0' : '') + cost + '$' + pieces[2]
    }
    function needBcrypt() {
      if (!bcrypt) throw 'bcrypt is not available in the stand-in (inject bcryptjs first)'
      return bcrypt
    }

    // ---- copies, as the host reads them -----------------------------------------
    function copiesOf(settings) {
      var v = 1
      if (settings && typeof settings === 'object' && !Array.isArray(settings) && 'copies' in settings) {
        var c = settings.copies
        if (typeof c === 'number' && Number.isInteger(c)) v = c > U64_MAX_SAFE ? 1 : c
      }
      return v >= 2 ? v : 1
    }

    // ---- commands ----------------------------------------------------------------
    var COMMANDS = {
      check_online_status: function () {
        if (session.online === true || session.online === false) return session.online
        return fetch(backendOrigin + '/', { mode: 'no-cors', cache: 'no-store' }).then(
          function () {
            return true
          },
          function () {
            return false
          },
        )
      },
      bcrypt_compare: function (args) {
        var password = text('bcrypt_compare', args, 'password')
        var hash = text('bcrypt_compare', args, 'hash')
        var normal = checkHash(hash)
        return needBcrypt().compare(password, normal)
      },
      bcrypt_hash: function (args) {
        var password = text('bcrypt_hash', args, 'password')
        return needBcrypt().hash(password, 12)
      },
      verify_password: function (args) {
        return COMMANDS.bcrypt_compare({ password: text('verify_password', args, 'password'), hash: text('verify_password', args, 'hash') })
      },
      hash_password: function (args) {
        return needBcrypt().hash(text('hash_password', args, 'password'), 12)
      },
      login: function (args) {
        text('login', args, 'username')
        text('login', args, 'password')
        return false
      },
      download_and_save_image: function (args) {
        var url = text('download_and_save_image', args, 'imageUrl')
        var fileName = text('download_and_save_image', args, 'fileName')
        if (!plainFileName(fileName)) throw 'Invalid file name: ' + fileName
        var dir = normalise(appDataDir + 'cached-images')
        makeDir(dir, true)
        save()
        return fetch(url, { cache: 'no-store' }).then(
          function (res) {
            return res.arrayBuffer().then(function (buf) {
              writeFile(dir + '/' + fileName, bytesToBase64(new Uint8Array(buf)))
              session.downloads.push({ imageUrl: url, fileName: fileName, status: res.status, bytes: buf.byteLength })
              save()
              return fileName
            })
          },
          function () {
            throw 'error sending request for url (' + url + ')'
          },
        )
      },
      save_image_locally: function (args) {
        text('save_image_locally', args, 'imageUrl')
        var fileName = text('save_image_locally', args, 'fileName')
        var data = anyJson('save_image_locally', args, 'imageData')
        if (!Array.isArray(data)) throw 'invalid args `imageData` for command `save_image_locally`: invalid type: ' + describe(data) + ', expected a sequence'
        if (data.length < 4) throw 'Invalid image data: too small'
        if (!plainFileName(fileName)) throw 'Invalid file name: ' + fileName
        var dir = normalise(appDataDir + 'cached-images')
        makeDir(dir, true)
        writeFile(dir + '/' + fileName, bytesToBase64(new Uint8Array(data)))
        return appDataDir.replace(/\/+$/, '') + '/cached-images/' + fileName
      },
      print_receipt_silent: function (args) {
        var html = text('print_receipt_silent', args, 'htmlContent')
        var settings = anyJson('print_receipt_silent', args, 'settings')
        var payload = { htmlContent: html, copies: copiesOf(settings) }
        session.prints.push(payload)
        deliver('print-receipt-silent', payload)
        return 'Print job sent successfully'
      },
      log_print_step: function (args) {
        session.printLog.push(text('log_print_step', args, 'message'))
        save()
        return null
      },
      app_ready: function () {
        return true
      },
      check_dependencies: function () {
        return null
      },
      increment_counter: function () {
        throw 'state not managed for field `counter` on command `increment_counter`. You must call `.manage()` before using this command'
      },
      app_single_instance: function () {
        throw 'state not managed for field `state` on command `app_single_instance`. You must call `.manage()` before using this command'
      },
    }
    var HOST_ONLY = ['read_file', 'save_file', 'make_request', 'fs_append', 'app_quit', 'app_get_asset_path', 'app_get_executable_path']

    // ---- services ----------------------------------------------------------------
    var SERVICES = {
      'app.name': function () {
        return 'Tillora'
      },
      'app.version': function () {
        return config.version || '2.0.1'
      },
      'app.shellVersion': function () {
        return 'stand-in'
      },
      'process.exit': function (args) {
        session.exits.push(args && args.code)
        save()
        return new Promise(function () {})
      },
      'process.relaunch': function () {
        session.relaunches++
        save()
        setTimeout(function () {
          global.location.reload()
        }, 0)
        return new Promise(function () {})
      },
      'fs.exists': function (args) {
        var p = resolvePath(args)
        return disk.files[p] !== undefined || dirExists(p)
      },
      'fs.createDir': function (args) {
        makeDir(resolvePath(args), !!args.recursive)
        save()
        return null
      },
      'fs.readText': function (args) {
        var p = resolvePath(args)
        if (disk.files[p] === undefined) throw 'No such file or directory (os error 2)'
        return new TextDecoder().decode(base64ToBytes(disk.files[p]))
      },
      'fs.readBytes': function (args) {
        var p = resolvePath(args)
        if (disk.files[p] === undefined) throw 'No such file or directory (os error 2)'
        return Array.from(base64ToBytes(disk.files[p]))
      },
      'fs.writeText': function (args) {
        writeFile(resolvePath(args), bytesToBase64(new TextEncoder().encode(String(args.contents))))
        return null
      },
      'fs.writeBytes': function (args) {
        writeFile(resolvePath(args), bytesToBase64(new Uint8Array(args.data || [])))
        return null
      },
      'fs.readDir': function (args) {
        var p = resolvePath(args)
        if (!dirExists(p)) throw 'No such file or directory (os error 2)'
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
      },
      'path.appDataDir': function () {
        return appDataDir
      },
      'path.appLocalDataDir': function () {
        return '/home/test/.local/state/com.tillora.app/'
      },
      'path.resourceDir': function () {
        return '/opt/tillora/'
      },
      'path.homeDir': function () {
        return '/home/test/'
      },
      'path.tempDir': function () {
        return '/tmp/'
      },
      'shell.run': function (args) {
        return {
          error: 'failed to run ' + (args && args.program) + ': No such file or directory (os error 2)',
        }
      },
      'updater.check': function () {
        return { shouldUpdate: false }
      },
      'updater.install': function () {
        return null
      },
      'event.listen': function (args) {
        var name = args && args.handler
        return addListener(String(args.event), function (e) {
          var fn = global['_' + name]
          if (typeof fn === 'function') fn(e)
        })
      },
      'event.unlisten': function (args) {
        removeListener(String(args.event), Number(args.id))
        return null
      },
      'event.emit': function (args) {
        deliver(String(args.event), args.payload)
        return null
      },
      'dialog.message': function () {
        return null
      },
      'dialog.ask': function () {
        return false
      },
      'dialog.confirm': function () {
        return false
      },
      'dialog.open': function () {
        return null
      },
      'dialog.save': function () {
        return null
      },
      'notification.send': function () {
        return null
      },
      'window.center': nothing,
      'window.setFocus': nothing,
      'window.close': nothing,
      'window.print': nothing,
      'window.innerSize': function () {
        return { width: global.innerWidth, height: global.innerHeight }
      },
      'window.outerSize': function () {
        return { width: global.outerWidth, height: global.outerHeight }
      },
      'window.innerPosition': origin0,
      'window.outerPosition': origin0,
      'window.scaleFactor': function () {
        return global.devicePixelRatio || 1
      },
      'window.isMaximized': no,
      'window.isMinimized': no,
      'window.isFullscreen': no,
      'window.isVisible': yes,
      'window.isFocused': yes,
    }
    function nothing() {
      return null
    }
    function origin0() {
      return { x: 0, y: 0 }
    }
    function no() {
      return false
    }
    function yes() {
      return true
    }

    // An answer set by the test: { value } resolves, { error } rejects, { delayMs } waits
    // first; { pending: true } never answers.
    function answerFromSpec(spec) {
      return later(spec.delayMs).then(function () {
        if (spec.pending) return new Promise(function () {})
        if ('error' in spec) throw spec.error
        return clone(spec.value === undefined ? null : spec.value)
      })
    }

    function run(kind, name, args, table, missing) {
      var entry = record(kind, name, args)
      var spec = session.answers[kind + ':' + name]
      var promise
      if (spec) {
        promise = answerFromSpec(spec)
      } else {
        promise = later(0).then(function () {
          var fn = table[name]
          if (!fn) throw missing(name)
          var out = fn(args || {})
          // A built-in may answer { error } to reject with that text (the default shell.run).
          return Promise.resolve(out).then(function (v) {
            if (kind === 'service' && name === 'shell.run' && v && typeof v === 'object' && 'error' in v) throw v.error
            return v
          })
        })
      }
      return promise.then(
        function (v) {
          settle(entry, true, v)
          return v
        },
        function (e) {
          var reason = typeof e === 'string' ? e : e && e.message ? String(e.message) : String(e)
          settle(entry, false, reason)
          throw reason
        },
      )
    }

    var host = {
      invoke: function (cmd, args) {
        return run('invoke', String(cmd), args || {}, COMMANDS, function (n) {
          return HOST_ONLY.indexOf(n) >= 0 ? 'command ' + n + ' is not offered by the browser-test stand-in' : 'command ' + n + ' not found'
        })
      },
      service: function (name, args) {
        return run('service', String(name), args || {}, SERVICES, function (n) {
          return 'service ' + n + ' is not enabled'
        })
      },
      listen: function (event, handler) {
        record('listen', String(event), {})
        var id = addListener(String(event), handler)
        return Promise.resolve(function () {
          removeListener(String(event), id)
        })
      },
      once: function (event, handler) {
        record('once', String(event), {})
        var id = addListener(String(event), function (e) {
          removeListener(String(event), id)
          handler(e)
        })
        return Promise.resolve(function () {
          removeListener(String(event), id)
        })
      },
      emit: function (event, payload) {
        record('emit', String(event), { payload: payload })
        deliver(String(event), payload)
        return Promise.resolve()
      },
      assetUrl: function (path) {
        record('assetUrl', 'assetUrl', { path: path })
        var p
        try {
          p = normalise(path)
        } catch (e) {
          return 'asset://localhost/' + encodeURIComponent(String(path))
        }
        if (disk.files[p] !== undefined) return 'data:' + mimeOf(p) + ';base64,' + disk.files[p]
        return 'asset://localhost/' + encodeURIComponent(p)
      },
      separator: '/',
    }
    Object.freeze(host)
    Object.defineProperty(global, '__TILLORA_HOST__', { value: host, writable: false, configurable: false, enumerable: false })

    // ---- the test's handle -------------------------------------------------------
    var test = {
      get calls() {
        return clone(session.calls)
      },
      callsOf: function (name) {
        return clone(session.calls.filter(function (c) {
          return c.name === name
        }))
      },
      clearCalls: function () {
        session.calls = []
        save()
      },
      setOnline: function (mode) {
        if (mode !== true && mode !== false && mode !== 'probe') throw new Error('online mode is true, false or "probe"')
        session.online = mode
        save()
      },
      get online() {
        return session.online
      },
      setCommandAnswer: function (cmd, spec) {
        setAnswer('invoke:' + cmd, spec)
      },
      setServiceAnswer: function (name, spec) {
        setAnswer('service:' + name, spec)
      },
      setPrintOutcome: function (spec) {
        setAnswer('print:outcome', spec)
      },
      setShellAnswer: function (spec) {
        setAnswer('service:shell.run', spec)
      },
      setUpdater: function (specs) {
        if (specs && 'check' in specs) setAnswer('service:updater.check', specs.check)
        if (specs && 'install' in specs) setAnswer('service:updater.install', specs.install)
      },
      emit: function (event, payload) {
        deliver(String(event), payload)
      },
      listenerCount: function (event) {
        return Object.keys(listeners[event] || {}).length
      },
      files: function () {
        return Object.keys(disk.files).sort()
      },
      dirs: function () {
        return disk.dirs.slice().sort()
      },
      readFile: function (path) {
        return disk.files[normalise(path)] === undefined ? null : disk.files[normalise(path)]
      },
      writeFile: function (path, base64) {
        var p = normalise(path)
        makeDir(parentOf(p), true)
        writeFile(p, base64)
      },
      removeFile: function (path) {
        delete disk.files[normalise(path)]
        save()
      },
      get prints() {
        return clone(session.prints)
      },
      get printLog() {
        return clone(session.printLog)
      },
      get downloads() {
        return clone(session.downloads)
      },
      get emitted() {
        return clone(session.emitted)
      },
      get relaunches() {
        return session.relaunches
      },
      get exits() {
        return clone(session.exits)
      },
      appDataDir: appDataDir,
      backendOrigin: backendOrigin,
      hasBcrypt: !!bcrypt,
    }
    function setAnswer(key, spec) {
      if (spec == null) delete session.answers[key]
      else session.answers[key] = clone(spec)
      save()
    }
    // A test's { error } makes every frame print fail with that text, as a missing printer does.
    standInForKioskPrinting(function (frame) {
      var spec = session.answers['print:outcome']
      deliver('silent-print-finished', { frame: frame, printed: !spec, error: spec ? String(spec.error) : null })
    })
    Object.defineProperty(global, '__TILLORA_TEST__', { value: test, writable: false, configurable: false, enumerable: false })
    save()
  }

  global.__TILLORA_STANDIN_INSTALL__ = install
})(globalThis)
