// Every record written to the device's storage, or queued for the back end, is first
// copied as plain data: IndexedDB refuses Vue's reactive proxies, and a deep copy keeps
// later changes to the page's objects from reaching what was stored. The copy is a JSON
// round trip, so what is kept is exactly what the back end receives.
export function toStorable<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T
}
