// IndexedDB takes structured copies and refuses reactive proxies, so every record
// written from the store's state goes through a plain deep copy first.
import { toRaw } from 'vue'
import cloneDeep from 'lodash/cloneDeep'

export function plain<T>(value: T): T {
  return cloneDeep(toRaw(value))
}
