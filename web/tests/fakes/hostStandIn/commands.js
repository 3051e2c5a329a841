// The host's commands as the stand-in answers them. Which commands exist and the keys
// each reads (in the host's order, with their kinds) come from the contract: a handler
// gets the arguments already read, with the host's refusal texts.
/* exported createCommands */
function createCommands(ctx, disk, events) {
  var contract = ctx.contract
  var session = ctx.session
  var appDataDir = ctx.appDataDir
  var U64_MAX_SAFE = Math.pow(2, 63) - 1 // 2^63 - 1, the host's bound for copies

  // ---- argument reading, with the host's texts ---------------------------------
  function describe(v) {
    if (v === null) return 'null'
    if (Array.isArray(v)) return 'sequence'
    if (typeof v === 'boolean') return 'boolean `' + v + '`'
    if (typeof v === 'number') return (Number.isInteger(v) ? 'integer `' : 'floating point `') + v + '`'
    if (typeof v === 'string') return 'string ' + JSON.stringify(v)
    return 'map'
  }
  function wrongType(cmd, key, value, expected) {
    return 'invalid args `' + key + '` for command `' + cmd + '`: invalid type: ' + describe(value) + ', expected ' + expected
  }
  var READERS = {
    text: function (cmd, key, value) {
      if (typeof value !== 'string') throw wrongType(cmd, key, value, 'a string')
      return value
    },
    json: function (cmd, key, value) {
      return value
    },
    bytes: function (cmd, key, value) {
      if (!Array.isArray(value)) throw wrongType(cmd, key, value, 'a sequence')
      return value
    },
  }
  function readArgs(cmd, args) {
    var keys = contract.commands[cmd]
    var read = {}
    Object.keys(keys).forEach(function (key) {
      if (!args || !(key in args) || args[key] === undefined) throw ctx.refusal('missingKey', { command: cmd, key: key })
      read[key] = READERS[keys[key]](cmd, key, args[key])
    })
    return read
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
    if (!ctx.bcrypt) throw 'bcrypt is not available in the stand-in (inject bcryptjs first)'
    return ctx.bcrypt
  }
  function compare(a) {
    return needBcrypt().compare(a.password, checkHash(a.hash))
  }
  function hash(a) {
    return needBcrypt().hash(a.password, 12)
  }

  // ---- pictures and prints -----------------------------------------------------
  function plainFileName(name) {
    return typeof name === 'string' && name !== '' && name !== '.' && name !== '..' && !/[/\\:]/.test(name)
  }
  function imageCache() {
    var dir = disk.normalise(appDataDir + 'cached-images')
    disk.makeDir(dir, true)
    return dir
  }
  // copies, as the host reads them
  function copiesOf(settings) {
    var v = 1
    if (settings && typeof settings === 'object' && !Array.isArray(settings) && 'copies' in settings) {
      var c = settings.copies
      if (typeof c === 'number' && Number.isInteger(c)) v = c > U64_MAX_SAFE ? 1 : c
    }
    return v >= 2 ? v : 1
  }
  function notManaged(field, cmd) {
    return function () {
      throw 'state not managed for field `' + field + '` on command `' + cmd + '`. You must call `.manage()` before using this command'
    }
  }

  var HANDLERS = {
    check_online_status: function () {
      if (session.online === true || session.online === false) return session.online
      return fetch(ctx.backendOrigin + '/', { mode: 'no-cors', cache: 'no-store' }).then(
        function () {
          return true
        },
        function () {
          return false
        },
      )
    },
    bcrypt_compare: compare,
    bcrypt_hash: hash,
    verify_password: compare,
    hash_password: hash,
    login: function () {
      return false
    },
    download_and_save_image: function (a) {
      if (!plainFileName(a.fileName)) throw 'Invalid file name: ' + a.fileName
      var dir = imageCache()
      ctx.save()
      return fetch(a.imageUrl, { cache: 'no-store' }).then(
        function (res) {
          return res.arrayBuffer().then(function (buf) {
            disk.writeFile(dir + '/' + a.fileName, disk.bytesToBase64(new Uint8Array(buf)))
            session.downloads.push({ imageUrl: a.imageUrl, fileName: a.fileName, status: res.status, bytes: buf.byteLength })
            ctx.save()
            return a.fileName
          })
        },
        function () {
          throw 'error sending request for url (' + a.imageUrl + ')'
        },
      )
    },
    save_image_locally: function (a) {
      if (a.imageData.length < 4) throw 'Invalid image data: too small'
      if (!plainFileName(a.fileName)) throw 'Invalid file name: ' + a.fileName
      disk.writeFile(imageCache() + '/' + a.fileName, disk.bytesToBase64(new Uint8Array(a.imageData)))
      return appDataDir.replace(/\/+$/, '') + '/cached-images/' + a.fileName
    },
    print_receipt_silent: function (a) {
      var payload = { htmlContent: a.htmlContent, copies: copiesOf(a.settings) }
      session.prints.push(payload)
      events.deliver('print-receipt-silent', payload)
      return 'Print job sent successfully'
    },
    log_print_step: function (a) {
      session.printLog.push(a.message)
      ctx.save()
      return null
    },
    app_ready: function () {
      return true
    },
    check_dependencies: function () {
      return null
    },
    increment_counter: notManaged('counter', 'increment_counter'),
    app_single_instance: notManaged('state', 'app_single_instance'),
  }

  /** The command's answer, or a throw of the host's refusal (a command of the contract
   *  that needs the real host is refused with a text of its own). */
  return function answer(cmd, args) {
    if (!Object.prototype.hasOwnProperty.call(contract.commands, cmd)) throw ctx.refusal('unknownCommand', { command: cmd })
    var handler = HANDLERS[cmd]
    if (!handler) throw 'command ' + cmd + ' is not offered by the browser-test stand-in'
    return handler(readArgs(cmd, args))
  }
}
