// Interface texts of the branch dashboard. Each key maps to [English,
// Kiswahili]: dashibodi (dashboard), mauzo (sales), lengo (target), stoo (stock).
export const TEXTS_DASHBOARD = {
  bd_messages: ['Messages', 'Ujumbe'],
  bd_saved_figures: ['Offline: showing the figures saved {when}', 'Nje ya mtandao: takwimu zilizohifadhiwa {when}'],
  bd_no_target: ['No target set', 'Hakuna lengo lililowekwa'],
  bd_achieved: ['{p}% achieved', '{p}% imefikiwa'],
  bd_target_text: ['{p}% of the daily goal', '{p}% ya lengo la siku'],
  bd_ranked: ['Ranked', 'Kwa mpangilio'],
  bd_n_sold: ['{n} sold', '{n} zimeuzwa'],
  bd_view_all_tasks: ['View all →', 'Tazama zote →'],
  bd_high_priority: ['High priority', 'Kipaumbele cha juu'],
  bd_low_stock: ['{n} Low Stock Alert(s)', 'Tahadhari {n} za Stoo Ndogo'],
  bd_manage_inventory: ['Manage Inventory', 'Simamia Stoo'],
  bd_status_update: ['Status Update', 'Taarifa ya Hali'],
};
