// Browser-test stand-in for the object the native host injects into the page
// (window.__TILLORA_HOST__, see src/services/hostGlobal.d.ts). Injected with
// addInitScript before the page's scripts, together with bcryptjs's browser build.
// tests/e2e/support/standIn.ts composes it into one script: the host contract's lists
// (HOST_CONTRACT), then disk.js, events.js, commands.js and services.js, then this file,
// all in one function of `global`.
//
// It answers the commands and services the page uses the way the host does, records
// every call in window.__TILLORA_TEST__.calls, and lets a test switch the online probe,
// set answers, emit host events and look into its fake file system.
//
// What survives a reload (process.relaunch reloads the page): the call log, the
// settings and the prints in sessionStorage (one page's life), and the fake file system
// in localStorage (the "disk" of the browser profile, shared by every page of it).
/* global HOST_CONTRACT, createDisk, createEvents, createCommands, createServices */
var SESSION_KEY = '__tillora_standin_session__'
var DISK_KEY = '__tillora_standin_disk__'

// The host's web view prints a frame's print() straight to the printer (kiosk printing).
// Headless Chromium has no printer, and drops the mouse and key events that reach it
// while a print() runs (a click then simply never happens), so the page's hidden print
// frames get a print() that prints nothing. Like the host's, it answers a promise of the
// job's number, and the job's outcome follows as the event "silent-print-finished"
// (`printed(frameName)` numbers the job and sends it).
function standInForKioskPrinting(printed) {
  var Frame = global.HTMLIFrameElement
  var contentWindow = Frame && Object.getOwnPropertyDescriptor(Frame.prototype, 'contentWindow')
  if (!contentWindow || !contentWindow.get) return
  var kioskPrint = function () {
    return Promise.resolve(printed(String(this && this.name)))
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

// The contract's refusal texts, with their {placeholders} filled in.
function refusal(name, values) {
  return HOST_CONTRACT.refusals[name].replace(/\{(\w+)\}/g, function (whole, key) {
    return values[key]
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

  var ctx = {
    global: global,
    config: config,
    contract: HOST_CONTRACT,
    session: session,
    disk: disk,
    appDataDir: appDataDir,
    backendOrigin: backendOrigin,
    bcrypt: bcrypt,
    save: save,
    clone: clone,
    refusal: refusal,
  }
  var fsys = createDisk(ctx)
  var events = createEvents(ctx)
  var answerCommand = createCommands(ctx, fsys, events)
  var answerService = createServices(ctx, fsys, events)

  // An answer set by the test: { value } resolves, { error } rejects, { delayMs } waits
  // first; { pending: true } never answers.
  function answerFromPlan(plan) {
    return later(plan.delayMs).then(function () {
      if (plan.pending) return new Promise(function () {})
      if ('error' in plan) throw plan.error
      return clone(plan.value === undefined ? null : plan.value)
    })
  }

  function run(kind, name, args, answer) {
    var entry = record(kind, name, args)
    var plan = session.answers[kind + ':' + name]
    var promise
    if (plan) {
      promise = answerFromPlan(plan)
    } else {
      promise = later(0).then(function () {
        return answer(name, args || {})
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
      return run('invoke', String(cmd), args || {}, answerCommand)
    },
    service: function (name, args) {
      return run('service', String(name), args || {}, answerService)
    },
    listen: function (event, handler) {
      record('listen', String(event), {})
      var id = events.addListener(String(event), handler)
      return Promise.resolve(function () {
        events.removeListener(String(event), id)
      })
    },
    once: function (event, handler) {
      record('once', String(event), {})
      var id = events.addListener(String(event), function (e) {
        events.removeListener(String(event), id)
        handler(e)
      })
      return Promise.resolve(function () {
        events.removeListener(String(event), id)
      })
    },
    emit: function (event, payload) {
      record('emit', String(event), { payload: payload })
      events.deliver(String(event), payload)
      return Promise.resolve()
    },
    assetUrl: function (path) {
      record('assetUrl', 'assetUrl', { path: path })
      return fsys.assetUrl(path)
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
    setCommandAnswer: function (cmd, plan) {
      setAnswer('invoke:' + cmd, plan)
    },
    setServiceAnswer: function (name, plan) {
      setAnswer('service:' + name, plan)
    },
    setPrintOutcome: function (plan) {
      setAnswer('print:outcome', plan)
    },
    setShellAnswer: function (plan) {
      setAnswer('service:shell.run', plan)
    },
    setUpdater: function (answers) {
      if (answers && 'check' in answers) setAnswer('service:updater.check', answers.check)
      if (answers && 'install' in answers) setAnswer('service:updater.install', answers.install)
    },
    emit: function (event, payload) {
      events.deliver(String(event), payload)
    },
    listenerCount: function (event) {
      return events.listenerCount(event)
    },
    files: function () {
      return Object.keys(disk.files).sort()
    },
    dirs: function () {
      return disk.dirs.slice().sort()
    },
    readFile: function (path) {
      return disk.files[fsys.normalise(path)] === undefined ? null : disk.files[fsys.normalise(path)]
    },
    writeFile: function (path, base64) {
      var p = fsys.normalise(path)
      fsys.makeDir(fsys.parentOf(p), true)
      fsys.writeFile(p, base64)
    },
    removeFile: function (path) {
      delete disk.files[fsys.normalise(path)]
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
  function setAnswer(key, plan) {
    if (plan == null) delete session.answers[key]
    else session.answers[key] = clone(plan)
    save()
  }
  // A test's { error } makes every frame print fail with that text, as a missing printer does.
  var printJobs = 0
  standInForKioskPrinting(function (frame) {
    var plan = session.answers['print:outcome']
    var job = ++printJobs
    // Delivered a task later: the frame has its job's number first, as from the host.
    events.deliver('silent-print-finished', { job: job, frame: frame, printed: !plan, error: plan ? String(plan.error) : null })
    return job
  })
  Object.defineProperty(global, '__TILLORA_TEST__', { value: test, writable: false, configurable: false, enumerable: false })
  save()
}

global.__TILLORA_STANDIN_INSTALL__ = install
