import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ImageManager, cacheFileName, cacheKey, isPlainFileName } from '@/services/imageManager'
import { openTilloraStore } from '@/services/db'
import { installHostStub, removeHostStub, type HostStub } from '../hostStub'

const LOGO = 'https://storage.example/tillora/storesDP/42.PNG'

describe('cache file names and keys', () => {
  it.each([
    ['https://s.example/b/storesDP/42.PNG', 'store-42.png'],
    ['https://s.example/b/usersDP/abc', 'user-abc.abc'],
    ['https://s.example/b/usersDP/a.b.JPG', 'user-a.jpg'],
    ['https://s.example/b/usersDP/p.png?x=1', 'user-p.png?x=1'],
    ['https://s.example/b/storesdp/7.png', 'user-7.png'],
    ['https://s.example/storesDP/deep/Logo.V2.WebP', 'store-Logo.webp'],
  ])('%s gives %s', (address, name) => {
    expect(cacheFileName(address)).toBe(name)
    expect(cacheKey(name)).toBe('image-' + name)
  })

  it('falls back to a time-stamped name when the address is not text', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_123)
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(cacheFileName(42 as unknown as string)).toBe('image-1700000000123.png')
    expect(err.mock.calls[0]?.[0]).toBe('Error generating filename:')
    vi.restoreAllMocks()
  })

  it.each([
    ['store-42.png', true],
    ['..', false],
    ['.', false],
    ['', false],
    ['../x.png', false],
    ['..\\x.png', false],
    ['C:x.png', false],
    ['a\0b', false],
  ])('plain file name %j: %s', (name, plain) => {
    expect(isPlainFileName(name)).toBe(plain)
  })
})

describe('ImageManager', () => {
  let stub: HostStub
  let downloads: string[]

  beforeEach(async () => {
    await openTilloraStore('storeImages').clear()
    stub = installHostStub()
    downloads = []
    stub.commands['download_and_save_image'] = (a, s) => {
      downloads.push(String(a.imageUrl))
      s.files.add('cached-images/' + String(a.fileName))
      return a.fileName
    }
    vi.spyOn(console, 'debug').mockImplementation(() => {})
  })

  afterEach(() => {
    removeHostStub()
    vi.restoreAllMocks()
  })

  it('downloads once, then serves the cached name, and downloads once more when the file vanished', async () => {
    const images = ImageManager()
    expect(await images.saveImage(LOGO)).toBe('store-42.png')
    expect(stub.files.has('cached-images')).toBe(true)
    expect(await openTilloraStore('storeImages').getItem('image-store-42.png')).toBe('store-42.png')

    expect(await ImageManager().saveImage(LOGO)).toBe('store-42.png')
    expect(downloads).toHaveLength(1)

    stub.files.delete('cached-images/store-42.png')
    expect(await ImageManager().saveImage(LOGO)).toBe('store-42.png')
    expect(await ImageManager().saveImage(LOGO)).toBe('store-42.png')
    expect(downloads).toEqual([LOGO, LOGO])
    expect(stub.callsOf('download_and_save_image')[1]?.args).toEqual({ imageUrl: LOGO, fileName: 'store-42.png' })
  })

  it('gives null and stores nothing when the download fails, so the next call tries again', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    stub.commands['download_and_save_image'] = () => {
      throw 'error sending request for url'
    }
    expect(await ImageManager().saveImage(LOGO)).toBeNull()
    expect(err.mock.calls.some((c) => c[0] === '[ImageManager] Error saving image:')).toBe(true)
    expect(await openTilloraStore('storeImages').getItem('image-store-42.png')).toBeNull()

    stub.commands['download_and_save_image'] = (a, s) => {
      s.files.add('cached-images/' + String(a.fileName))
      return a.fileName
    }
    expect(await ImageManager().saveImage(LOGO)).toBe('store-42.png')
  })

  it('goes on when the cache folder cannot be made, and gives null when the file never appears', async () => {
    const err = vi.spyOn(console, 'error').mockImplementation(() => {})
    stub.services['fs.createDir'] = () => {
      throw 'Permission denied (os error 13)'
    }
    stub.commands['download_and_save_image'] = (a) => a.fileName
    expect(await ImageManager().saveImage(LOGO)).toBeNull()
    expect(err.mock.calls[0]?.[0]).toBe('[ImageManager] Error ensuring cache directory:')
    expect(stub.callsOf('download_and_save_image')).toHaveLength(1)
  })

  it('builds asset URLs with the host separator and accepts a leading cached-images folder', async () => {
    stub.files.add('cached-images/store-42.png')
    const images = ImageManager()
    const url = await images.getAssetUrl('store-42.png')
    expect(url).toBe('asset://localhost/' + encodeURIComponent('/home/till/.local/share/com.tillora.app/cached-images/store-42.png'))
    expect(await images.getAssetUrl('cached-images/store-42.png')).toBe(url)
    expect(await images.getAssetUrl('cached-images\\store-42.png')).toBe(url)
    expect(await images.getAssetUrl('asset://localhost/x')).toBe('asset://localhost/x')
    expect(await images.getAssetUrl('')).toBeNull()
    expect(await images.getAssetUrl('user-gone.png')).toBeNull()
  })

  it('uses the backslash on a host whose folder path ends with one', async () => {
    removeHostStub()
    stub = installHostStub({ separator: '\\' })
    stub.files.add('cached-images\\user-a.jpg')
    expect(await ImageManager().getAssetUrl('user-a.jpg')).toBe(
      'asset://localhost/' + encodeURIComponent('C:\\Users\\till\\AppData\\Roaming\\com.tillora.app\\cached-images\\user-a.jpg'),
    )
  })

  it.each(['../secret.png', '..\\secret.png', 'cached-images/../x.png', 'cached-images/..', 'C:secret', 'a/b.png'])(
    'refuses %j without asking the host for a path',
    async (name) => {
      vi.spyOn(console, 'warn').mockImplementation(() => {})
      expect(await ImageManager().getAssetUrl(name)).toBeNull()
      expect(stub.callsOf('fs.exists')).toHaveLength(0)
    },
  )

  it('getStoreLogo: empty and data URLs come back without a host call; remote ones are cached', async () => {
    const images = ImageManager()
    expect(await images.getStoreLogo('')).toBe('')
    expect(await images.getStoreLogo('data:image/png;base64,AAAA')).toBe('data:image/png;base64,AAAA')
    expect(stub.calls).toHaveLength(0)

    const url = await images.getStoreLogo(LOGO)
    expect(url).toMatch(/^asset:\/\/localhost\/.*store-42\.png$/)
    expect(await images.getStoreLogo('store-42.png')).toBe(url)

    vi.spyOn(console, 'error').mockImplementation(() => {})
    stub.commands['download_and_save_image'] = () => {
      throw 'offline'
    }
    const other = 'https://storage.example/tillora/storesDP/43.png'
    expect(await images.getStoreLogo(other)).toBe(other)
  })

  it('fails soft without a host: null names and the input back', async () => {
    removeHostStub()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const images = ImageManager()
    expect(await images.saveImage(LOGO)).toBeNull()
    expect(await images.getAssetUrl('store-42.png')).toBeNull()
    expect(await images.getStoreLogo(LOGO)).toBe(LOGO)
  })
})
