// The screens that come after the login live in chunks of their own: the first screen drawn
// then parses and runs only what it needs. They are fetched once the login screen has been
// painted, so an unlock or a registration never waits for them.
import { defineAsyncComponent } from 'vue'

const loaders = {
  till: () => import('./till/Till.vue'),
  users: () => import('./Users.vue'),
  selectTill: () => import('./SelectTill.vue'),
}

export const Till = defineAsyncComponent(loaders.till)
export const Users = defineAsyncComponent(loaders.users)
export const SelectTill = defineAsyncComponent(loaders.selectTill)

/** Fetches the later screens' chunks after the next frame has been drawn. */
export function loadLaterScreensAfterPaint(): void {
  requestAnimationFrame(() =>
    setTimeout(() => {
      for (const load of Object.values(loaders)) void load()
    }),
  )
}
