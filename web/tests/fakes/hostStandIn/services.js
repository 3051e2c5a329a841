// The shell's page-side services as the stand-in answers them: files on the fake disk,
// fixed folders, counted relaunches and exits, events, and a window that is the tab.
// A name outside the contract, or one the stand-in does not offer, is not enabled.
/* exported createServices */
function createServices(ctx, disk, events) {
  // The events only the host sends, which the page may not emit (as the host refuses them).
  var HOST_EVENTS = ['print-receipt-silent', 'silent-print-finished', 'update-status', 'update-download-progress']
  var global = ctx.global
  var session = ctx.session
  var contract = ctx.contract

  function constant(value) {
    return function () {
      return ctx.clone(value)
    }
  }
  function never() {
    return new Promise(function () {})
  }

  var HANDLERS = {
    'app.name': constant('Tillora'),
    'app.version': constant(ctx.config.version || '2.0.1'),
    'app.shellVersion': constant('stand-in'),
    'process.exit': function (args) {
      session.exits.push(args && args.code)
      ctx.save()
      return never()
    },
    'process.relaunch': function () {
      session.relaunches++
      ctx.save()
      setTimeout(function () {
        global.location.reload()
      }, 0)
      return never()
    },
    'fs.exists': function (args) {
      var p = disk.resolvePath(args)
      return disk.files[p] !== undefined || disk.dirExists(p)
    },
    'fs.createDir': function (args) {
      disk.makeDir(disk.resolvePath(args), !!args.recursive)
      ctx.save()
      return null
    },
    'fs.readText': function (args) {
      return new TextDecoder().decode(disk.readFile(disk.resolvePath(args)))
    },
    'fs.readBytes': function (args) {
      return Array.from(disk.readFile(disk.resolvePath(args)))
    },
    'fs.writeText': function (args) {
      disk.writeFile(disk.resolvePath(args), disk.bytesToBase64(new TextEncoder().encode(String(args.contents))))
      return null
    },
    'fs.writeBytes': function (args) {
      disk.writeFile(disk.resolvePath(args), disk.bytesToBase64(new Uint8Array(args.data || [])))
      return null
    },
    'fs.readDir': function (args) {
      return disk.readDir(disk.resolvePath(args))
    },
    'path.appDataDir': constant(ctx.appDataDir),
    'path.appLocalDataDir': constant('/home/test/.local/state/com.tillora.app/'),
    'path.resourceDir': constant('/opt/tillora/'),
    'path.homeDir': constant('/home/test/'),
    'path.tempDir': constant('/tmp/'),
    // Fails as a missing program does, unless a test sets its answer.
    'shell.run': function (args) {
      throw 'failed to run ' + (args && args.program) + ': No such file or directory (os error 2)'
    },
    'updater.check': constant({ shouldUpdate: false }),
    'updater.install': constant(null),
    'event.listen': function (args) {
      var name = args && args.handler
      return events.addListener(String(args.event), function (e) {
        var fn = global['_' + name]
        if (typeof fn === 'function') fn(e)
      })
    },
    'event.unlisten': function (args) {
      events.removeListener(String(args.event), Number(args.id))
      return null
    },
    'event.emit': function (args) {
      var event = String(args.event)
      if (HOST_EVENTS.indexOf(event) >= 0)
        throw ctx.refusal('hostEvent', { event: event })
      events.deliver(event, args.payload)
      return null
    },
    'dialog.message': constant(null),
    'dialog.ask': constant(false),
    'dialog.confirm': constant(false),
    'dialog.open': constant(null),
    'dialog.save': constant(null),
    'notification.send': constant(null),
    'window.center': constant(null),
    'window.setFocus': constant(null),
    'window.close': constant(null),
    'window.print': constant(null),
    'window.innerSize': function () {
      return { width: global.innerWidth, height: global.innerHeight }
    },
    'window.outerSize': function () {
      return { width: global.outerWidth, height: global.outerHeight }
    },
    'window.innerPosition': constant({ x: 0, y: 0 }),
    'window.outerPosition': constant({ x: 0, y: 0 }),
    'window.scaleFactor': function () {
      return global.devicePixelRatio || 1
    },
    'window.isMaximized': constant(false),
    'window.isMinimized': constant(false),
    'window.isFullscreen': constant(false),
    'window.isVisible': constant(true),
    'window.isFocused': constant(true),
  }

  /** The service's answer, or a throw of the host's refusal. */
  return function answer(name, args) {
    var handler = contract.services.indexOf(name) >= 0 && HANDLERS[name]
    if (!handler) throw ctx.refusal('serviceNotEnabled', { service: name })
    return handler(args)
  }
}
