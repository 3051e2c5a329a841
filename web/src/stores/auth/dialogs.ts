// The auth store's store picker, on the page's dialogs. Store names are inserted as text.
import { alertConfirmButton, askDialog, clickAlertConfirm } from '@/services/dialogs'

export interface StoreCard {
  id: number | string
  name: string
  branch?: string | null
  address?: string | null
}

const ACCENT = '#8C1AF6'

function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  style: string,
  text?: string,
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag)
  node.setAttribute('style', style)
  if (text !== undefined) node.textContent = text
  return node
}

function icon(name: string): HTMLSpanElement {
  const span = el('span', 'font-size:16px;vertical-align:middle;margin-right:4px;', name)
  span.className = 'material-icons'
  return span
}

const CARD_PLAIN =
  'background:#FFFFFF;border:2px solid #E5E7EB;border-radius:12px;padding:16px;cursor:pointer;' +
  'text-align:left;transition:all .15s ease;transform:none;box-shadow:none;'
const CARD_HOVER = 'border-color:#C084FC;transform:translateY(-2px);box-shadow:0 4px 10px rgba(0,0,0,.06);'
const CARD_CHOSEN =
  `border-color:${ACCENT};background:#FAF5FF;transform:translateY(-2px);` +
  'box-shadow:0 6px 16px rgba(140,26,246,.25);'
const BADGE_PLAIN =
  'background:#F3F4F6;color:#4B5563;border-radius:999px;padding:2px 10px;font-size:12px;white-space:nowrap;'
const BADGE_CHOSEN = `background:${ACCENT};color:#FFFFFF;`

function storeCard(store: StoreCard): HTMLDivElement {
  const card = el('div', CARD_PLAIN)
  card.className = 'store-card'
  card.dataset.id = String(store.id)
  const top = el('div', 'display:flex;justify-content:space-between;align-items:center;gap:8px;')
  top.append(el('strong', 'color:#1F2937;', store.name ?? ''))
  const badge = el('span', BADGE_PLAIN, `ID: ${store.id}`)
  badge.className = 'store-badge'
  top.append(badge)
  card.append(top)
  if (store.branch) {
    const branch = el('div', `color:${ACCENT};margin-top:6px;font-size:14px;`)
    branch.append(icon('location_on'), document.createTextNode(store.branch))
    card.append(branch)
  }
  if (store.address) {
    const address = el('div', 'color:#6B7280;margin-top:4px;font-size:13px;')
    address.append(icon('home'), document.createTextNode(store.address))
    card.append(address)
  }
  return card
}

/** The store picker: resolves with the chosen id as an integer, or null. */
export async function swalSelectStore(stores: StoreCard[]): Promise<number | null> {
  const content = el('div', '')
  content.append(
    el(
      'p',
      'margin:0 0 12px;',
      'You have access to multiple stores. Please select which store you want to register a till for:',
    ),
  )
  const list = el('div', 'display:flex;flex-direction:column;gap:12px;max-height:380px;overflow-y:auto;padding:4px;')
  const hidden = el('input', '')
  hidden.type = 'hidden'
  hidden.id = 'selected-store-id'
  const cards = stores.map(storeCard)
  list.append(...cards)
  content.append(list, hidden)

  const setContinue = (enabled: boolean) => {
    const button = alertConfirmButton()
    if (!button) return
    button.disabled = !enabled
    button.style.opacity = enabled ? '1' : '0.5'
    button.style.cursor = enabled ? 'pointer' : 'not-allowed'
  }
  const paint = (card: HTMLElement, look: 'plain' | 'hover' | 'chosen') => {
    card.setAttribute('style', CARD_PLAIN + (look === 'hover' ? CARD_HOVER : look === 'chosen' ? CARD_CHOSEN : ''))
    const badge = card.querySelector<HTMLElement>('.store-badge')
    badge?.setAttribute('style', BADGE_PLAIN + (look === 'chosen' ? BADGE_CHOSEN : ''))
  }
  const choose = (card: HTMLElement) => {
    hidden.value = card.dataset.id ?? ''
    cards.forEach((c) => paint(c, 'plain'))
    paint(card, 'chosen')
    setContinue(true)
  }
  for (const card of cards) {
    card.addEventListener('mouseenter', () => {
      if (card.dataset.id !== hidden.value) paint(card, 'hover')
    })
    card.addEventListener('mouseleave', () => {
      if (card.dataset.id !== hidden.value) paint(card, 'plain')
    })
    card.addEventListener('click', () => choose(card))
    card.addEventListener('dblclick', () => {
      choose(card)
      clickAlertConfirm()
    })
  }

  const result = await askDialog({
    title: 'Select Store',
    html: content,
    showCancelButton: true,
    confirmButtonText: 'Continue',
    cancelButtonText: 'Cancel',
    confirmButtonColor: ACCENT,
    focusConfirm: false,
    willOpen: () => setContinue(false),
  })
  // "Continue" stays disabled until a card is chosen, so a confirmation carries an id.
  if (!result.isConfirmed || hidden.value === '') return null
  const id = Number.parseInt(hidden.value, 10)
  return Number.isNaN(id) ? null : id
}
