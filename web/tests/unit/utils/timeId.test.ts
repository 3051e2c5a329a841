import { beforeEach, describe, expect, it } from 'vitest'
import {
  TIME_NOT_SET,
  compactTimeId,
  dateTimeText,
  generateTimestamp,
  generateUniqueID,
  nextUniqueId,
  resetIssuedIdsForTests,
} from '@/utils/timeId'
import { openTilloraStore } from '@/services/db'

const at = (y: number, mo: number, d: number, h: number, mi: number, s: number, ms: number) =>
  new Date(y, mo - 1, d, h, mi, s, ms)

describe('record ids and times', () => {
  beforeEach(() => resetIssuedIdsForTests())

  it.each([
    [at(2026, 12, 14, 15, 7, 9, 45), '261214157945'],
    [at(2026, 1, 5, 3, 4, 5, 6), '26153456'],
    [at(2026, 12, 31, 23, 59, 59, 999), '261231235959999'],
    [at(2005, 1, 1, 0, 0, 0, 0), '05110000'],
  ])('the id of %o is %s', (date, id) => {
    expect(compactTimeId(date)).toBe(id)
  })

  it.each([
    [at(2026, 1, 5, 3, 4, 5, 6), '2026-01-05 03:04:05'],
    [at(2026, 3, 7, 9, 5, 3, 0), '2026-03-07 09:05:03'],
    [at(2026, 12, 31, 23, 59, 59, 999), '2026-12-31 23:59:59'],
  ])('the time text of %o is %s', (date, text) => {
    expect(dateTimeText(date)).toBe(text)
    expect(generateTimestamp(date)).toBe(text)
  })

  it('marks an unset time with zeros', () => {
    expect(TIME_NOT_SET).toBe('0000-00-00 00:00:00')
  })

  it.each([
    ['the same millisecond', at(2026, 1, 12, 10, 5, 3, 7), at(2026, 1, 12, 10, 5, 3, 7)],
    ['12 January and 2 November', at(2026, 1, 12, 10, 5, 3, 7), at(2026, 11, 2, 10, 5, 3, 7)],
    ['10:05:01.023 and 10:05:12.003', at(2026, 6, 1, 10, 5, 1, 23), at(2026, 6, 1, 10, 5, 12, 3)],
  ])('issues two distinct ids for %s, in the same form', (_, first, second) => {
    expect(compactTimeId(first)).toBe(compactTimeId(second))
    const a = generateUniqueID(first)
    const b = generateUniqueID(second)
    expect(a).not.toBe(b)
    expect(a).toBe(compactTimeId(first))
    // One millisecond later: still the form of a real instant.
    expect(b).toBe(compactTimeId(new Date(second.getTime() + 1)))
    expect(b).toMatch(/^\d{8,15}$/)
  })

  it('skips an id that a queue already holds, even from an earlier page', async () => {
    const queue = openTilloraStore('offlineInvoices')
    await queue.clear()
    const first = at(2026, 1, 12, 10, 5, 3, 7)
    await queue.setItem(compactTimeId(first), { uniqueID: compactTimeId(first) })
    const id = await nextUniqueId(queue, at(2026, 11, 2, 10, 5, 3, 7))
    expect(id).toBe('2611210538')
    expect(await queue.getItem(id)).toBeNull()
    await queue.clear()
  })

  it('skips ids held in a list and never hands one id to two concurrent callers', async () => {
    const now = at(2026, 4, 4, 4, 4, 4, 4)
    const held = [compactTimeId(now)]
    expect(await nextUniqueId(held, now)).toBe(compactTimeId(new Date(now.getTime() + 1)))
    const slowStore = { getItem: async () => { await new Promise((r) => setTimeout(r, 5)); return null } }
    const ids = await Promise.all([1, 2, 3].map(() => nextUniqueId(slowStore, now)))
    expect(new Set(ids).size).toBe(3)
  })
})
